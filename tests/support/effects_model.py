#!/usr/bin/python3
"""Models of the bus effects, for checking the mixer's effects.

effects_model.py biquad RECORDS
RECORDS is a text file, one filter per line:
  shape rate freq q gain b0 b1 b2 a1 a2 noise_in noise_out sine_out
shape is lpf, hpf, peak, loshelf or hishelf; b0..a2 the effect's
coefficients; noise_in the raw float32 mono noise the test filtered into
noise_out; sine_out a filtered 1 kHz sine of RMS 1 / sqrt(2) whose second
half is measured. Checks each against the model (1e-6), scipy's lfilter
(1e-6; 2e-4 below 1 kHz), freqz (0.05 dB at 1 kHz) and sox's biquad
effect (1e-4, or lfilter's bound). Prints "ok N" or the first mismatch.

effects_model.py reverb RATE SIZE DAMP MIX IN OUT
Runs the reverb model on the raw float32 stereo IN and compares with OUT
(1e-6). Prints "ok 1" or the mismatch.

effects_model.py sounds FILE TONE_FRAMES
Splits the first channel of a 48 kHz stereo float32 capture into sounds
separated by 4800 silent frames, each a 1 kHz tone of TONE_FRAMES frames
(its end is looked for up to twice that, or to the next sound), and prints one line per
sound: its first frame, the tone's length (to its last frame above a
quarter of its peak), the tone's RMS in dB without its first and last
block, and the RMS in dB of the 0.5 s that start one block after it (or
less, up to the next sound). Then "lpf DB": freqz's level at 1 kHz of
the low-pass at 500 Hz, q 1.5, 48 kHz.

effects_model.py freqz SHAPE RATE FREQ Q GAIN HZ...
freqz's level in dB of the filter design at each HZ, one a line.

effects_model.py compressor RATE INGAIN THRESHOLD RATIO ATTACK RELEASE IN OUT ENVELOPE
The compressor model on the raw float32 stereo IN against the effect's
OUT and its envelope after each frame (raw float64 ENVELOPE), 1e-6 each.
effects_model.py stages FILE FRAMES CASES
Splits a 48 kHz stereo float32 capture into sounds, each starting at the
first non-zero frame after at least 4800 silent ones. The first sound is
the dry signal; each line of the text file CASES names the effect the next
sound passed (kind and parameters as the game gave them, see EFFECTS). The
model of that effect on the dry sound's first FRAMES frames is compared
with the sound's; "pitch P" is the dry sound played at that pitch (as many
frames of the dry sound as that reads must lie below 46000); "glide A B"
and "jump A B" are the dry sound at gain A that changes to B while it
plays, gliding by the one-pole smoothing or at once. Prints "KIND ERROR" a
line (the largest difference), or
"sounds N" when the capture holds another number of sounds.
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.signal

TWO_PI_F32 = 6.2831854820251465
f32 = np.float32


def design(shape, rate, f, q, gain):
    w0 = f * TWO_PI_F32 / rate
    cw = math.cos(w0)
    alpha = math.sin(w0) / (2.0 * q)
    A = math.sqrt(gain)
    s = 2.0 * math.sqrt(A) * alpha
    rows = {
        "lpf": (1 + alpha, (1 - cw) * 0.5, 1 - cw, (1 - cw) * 0.5, -2 * cw, 1 - alpha),
        "hpf": (1 + alpha, (1 + cw) * 0.5, -1 - cw, (1 + cw) * 0.5, -2 * cw, 1 - alpha),
        "peak": (1 + alpha / A, 1 + alpha * A, -2 * cw, 1 - alpha * A, -2 * cw, 1 - alpha / A),
        "loshelf": ((A + 1) + (A - 1) * cw + s, A * ((A + 1) - (A - 1) * cw + s),
                    2 * A * ((A - 1) - (A + 1) * cw), A * ((A + 1) - (A - 1) * cw - s),
                    -2 * ((A - 1) + (A + 1) * cw), (A + 1) + (A - 1) * cw - s),
        "hishelf": ((A + 1) - (A - 1) * cw + s, A * ((A + 1) + (A - 1) * cw + s),
                    -2 * A * ((A - 1) + (A + 1) * cw), A * ((A + 1) + (A - 1) * cw - s),
                    2 * ((A - 1) - (A + 1) * cw), (A + 1) - (A - 1) * cw - s),
    }
    a0, b0, b1, b2, a1, a2 = rows[shape]
    return np.array([b0, b1, b2, a1, a2]) / a0


def run_biquad(k, x):
    """The effect's filtering: double sums, history rounded to single."""
    b0, b1, b2, a1, a2 = (float(v) for v in k)
    x1 = x2 = y1 = y2 = 0.0
    out = np.empty(len(x), dtype=np.float32)
    for i, xi in enumerate(x.astype(np.float64)):
        y = b0 * xi + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1 = x1, xi
        y2, y1 = y1, float(f32(y))
        out[i] = y1
    return out


def sox_biquad(k, x, rate):
    with tempfile.TemporaryDirectory() as folder:
        src, dst = os.path.join(folder, "in.f32"), os.path.join(folder, "out.f32")
        x.astype(np.float32).tofile(src)
        coefficients = ["%.17g" % v for v in (k[0], k[1], k[2], 1.0, k[3], k[4])]
        raw = ["-t", "f32", "-r", str(rate), "-c", "1"]
        subprocess.run(["sox", "-D", *raw, src, *raw, dst, "biquad", *coefficients], check=True,
                       stderr=subprocess.DEVNULL)
        return np.fromfile(dst, dtype=np.float32)


def reference_tolerance(freq):
    """How far the effect may drift from double-precision references. Its
    history is kept in single precision; near DC, where the poles sit next
    to the unit circle, that rounding accumulates to about 1e-4."""
    return 1e-6 if freq >= 1000 else 2e-4


def check_biquad(line):
    f = line.split()
    shape, rate = f[0], int(f[1])
    freq, q, gain = (float(v) for v in f[2:5])
    got = np.array([float(v) for v in f[5:10]])
    noise_in = np.fromfile(f[10], dtype=np.float32)
    noise_out = np.fromfile(f[11], dtype=np.float32)
    sine_out = np.fromfile(f[12], dtype=np.float32).astype(np.float64)
    want = design(shape, rate, freq, q, gain)
    if np.max(np.abs(got - want)) > 1e-12:
        return "coefficients %s: %s, model %s" % (line, got, want)
    model = run_biquad(want, noise_in)
    if np.max(np.abs(model - noise_out)) > 1e-6:
        return "noise differs from the model by %g: %s" % (np.max(np.abs(model - noise_out)), line)
    b, a = np.array([want[0], want[1], want[2]]), np.array([1.0, want[3], want[4]])
    reference = scipy.signal.lfilter(b, a, noise_in.astype(np.float64))
    tolerance = reference_tolerance(freq)
    if np.max(np.abs(reference - noise_out)) > tolerance:
        return "noise differs from lfilter by %g: %s" % (np.max(np.abs(reference - noise_out)), line)
    if np.max(np.abs(reference)) < 1.0:
        sox = sox_biquad(want, noise_in, rate)
        if len(sox) != len(noise_out) or np.max(np.abs(sox - noise_out)) > max(1e-4, tolerance):
            return "noise differs from sox: %s" % line
    _, h = scipy.signal.freqz(b, a, worN=[1000.0], fs=rate)
    predicted = 20 * math.log10(abs(h[0]))
    tail = sine_out[len(sine_out) // 2:]
    measured = 20 * math.log10(math.sqrt(np.mean(tail * tail)) * math.sqrt(2))
    if abs(measured - predicted) > 0.05:
        return "1 kHz at %.3f dB, freqz says %.3f: %s" % (measured, predicted, line)
    return None


def biquad_main(path):
    lines = [line for line in open(path) if line.strip()]
    for line in lines:
        error = check_biquad(line)
        if error:
            print(error)
            return 1
    print("ok %d" % len(lines))
    return 0


COMBS = ((1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617), (1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640))
ALL_PASSES = ((556, 441, 341, 225), (579, 464, 364, 248))
SMALLEST_NORMAL = np.finfo(np.float32).tiny


def flushed(v):
    return f32(0) if abs(v) < SMALLEST_NORMAL else v


class Line:
    def __init__(self, tuning, rate):
        self.data = [f32(0)] * max(1, int(math.floor(tuning * rate / 44100.0 + 0.5)))
        self.index = 0
        self.state = f32(0)

    def step(self):
        self.index = (self.index + 1) % len(self.data)


def reverb_channel(x, odd, rate, feedback, damp1, damp2, wet):
    combs = [Line(t, rate) for t in COMBS[odd]]
    passes = [Line(t, rate) for t in ALL_PASSES[odd]]
    out = np.empty(len(x), dtype=np.float32)
    for i, xi in enumerate(x):
        inp = xi * f32(0.015)
        total = f32(0)
        for c in combs:
            o = flushed(c.data[c.index])
            c.state = flushed(o * damp2 + c.state * damp1)
            c.data[c.index] = c.state * feedback + inp
            c.step()
            total = total + o
        a = total
        for p in passes:
            b = flushed(p.data[p.index])
            p.data[p.index] = b * f32(0.5) + a
            a = b - a
            p.step()
        out[i] = (f32(1) - wet) * xi + wet * a
    return out


def reverb_main(rate, size, damp, mix, src, dst):
    rate, size, damp, mix = int(rate), float(size), float(damp), float(mix)
    x = np.fromfile(src, dtype=np.float32).reshape(-1, 2)
    got = np.fromfile(dst, dtype=np.float32).reshape(-1, 2)
    feedback = f32(min(max(f32(size * 0.2800000011920929 + 0.699999988079071), 0), 1))
    damp1 = f32(damp * 0.4000000059604645)
    for channel in (0, 1):
        want = reverb_channel(x[:, channel], channel, rate, feedback, damp1, f32(1) - damp1, f32(mix))
        error = np.max(np.abs(want - got[:, channel]))
        if error > 1e-6:
            print("reverb channel %d differs by %g" % (channel, error))
            return 1
    print("ok 1")
    return 0


def compressor_main(rate, ingain, threshold, ratio, attack, release, src, dst, envelope_path):
    rate = int(rate)
    ingain, threshold, ratio, attack, release = (float(v) for v in (ingain, threshold, ratio, attack, release))
    x = np.fromfile(src, dtype=np.float32).reshape(-1, 2).astype(np.float64)
    got = np.fromfile(dst, dtype=np.float32).reshape(-1, 2)
    got_envelope = np.fromfile(envelope_path, dtype=np.float64)
    a, r = math.exp(-1 / (rate * attack)), math.exp(-1 / (rate * release))
    envelope = 0.0
    want = np.empty_like(got)
    want_envelope = np.empty(len(x))
    for i, frame in enumerate(x):
        v = frame * ingain
        peak = np.max(np.abs(v))
        over = 20 * math.log10(peak) - 20 * math.log10(threshold) if peak > 0 else 0.0
        over = max(over, 0.0)
        envelope = over + (envelope - over) * (a if over > envelope else r)
        want_envelope[i] = envelope
        want[i] = (v * 10 ** ((envelope / ratio - envelope) / 20)).astype(np.float32)
    if np.max(np.abs(want_envelope - got_envelope)) > 1e-6:
        print("envelope differs by %g" % np.max(np.abs(want_envelope - got_envelope)))
        return 1
    if np.max(np.abs(want - got)) > 1e-6:
        print("output differs by %g" % np.max(np.abs(want - got)))
        return 1
    print("ok 1")
    return 0


def db(x):
    rms = math.sqrt(np.mean(x * x)) if len(x) else 0.0
    return 20 * math.log10(rms) if rms > 0 else -999.0


def sounds_main(path, tone_frames):
    tone_frames = int(tone_frames)
    data = np.fromfile(path, dtype=np.float32)
    x = data[: len(data) // 2 * 2].reshape(-1, 2)[:, 0].astype(np.float64)
    loud = np.nonzero(np.abs(x) > 1e-6)[0]
    starts = [loud[0]] + [loud[i + 1] for i in np.nonzero(np.diff(loud) > 4800)[0]] if len(loud) else []
    for k, first in enumerate(starts):
        # The tone ends at its last frame above a quarter of its peak; a
        # reverb's tail stays far below that.
        limit = min(first + 2 * tone_frames, starts[k + 1] if k + 1 < len(starts) else len(x))
        span = np.abs(x[first:limit])
        end = first + int(np.nonzero(span > 0.25 * np.max(span))[0][-1]) + 1
        tone = x[first + 1024:end - 1024]
        tail = x[end + 1024:min(end + 1024 + 24000, limit)]
        print("%d %d %.4f %.4f" % (first, end - first, db(tone), db(tail)))
    k = design("lpf", 48000, 500.0, 1.5, 1.0)
    _, h = scipy.signal.freqz([k[0], k[1], k[2]], [1.0, k[3], k[4]], worN=[1000.0], fs=48000)
    print("lpf %.4f" % (20 * math.log10(abs(h[0]))))
    return 0


def freqz_main(shape, rate, freq, q, gain, *hz):
    k = design(shape, int(rate), float(freq), float(q), float(gain))
    _, h = scipy.signal.freqz([k[0], k[1], k[2]], [1.0, k[3], k[4]], worN=[float(f) for f in hz], fs=int(rate))
    for v in h:
        print("%.4f" % (20 * math.log10(abs(v))))
    return 0


def half_away(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def gain_model(x, odd, gain):
    return (x.astype(np.float64) * gain).astype(np.float32)


def bitcrusher_model(x, odd, gain, factor, resolution, mix):
    levels = 2.0 ** (int(resolution) - 1)
    mix, factor = float(f32(mix)), int(factor)
    out = np.empty(len(x), dtype=np.float32)
    held = 0.0
    for i, xi in enumerate(x):
        if i % factor == 0:
            held = min(max(float(xi) * gain, -1.0), 1.0)
        q = levels - 1 if held > 0 else levels
        held = half_away(held * q) / q
        out[i] = f32((1.0 - mix) * float(xi)) + f32(mix * held)
    return out


def delay_model(x, odd, time, feedback, mix):
    rate = 48000
    length = 1 + int(f32(5.0 * rate))
    d = rate * float(f32(time))
    whole = int(d)
    frac = d - whole
    feedback, wet = f32(feedback), f32(mix)
    line = np.zeros(length, dtype=np.float32)
    w = 0
    out = np.empty(len(x), dtype=np.float32)
    for i, xi in enumerate(x):
        r = (w - whole) % length
        a, b = line[r], line[(r - 1) % length]
        delayed = f32(float(b - a) * frac + float(a))
        w = (w + 1) % length
        line[w] = delayed * feedback + xi
        out[i] = xi * (f32(1) - wet) + delayed * wet
    return out


def tremolo_wave(shape, x):
    return [1.0 - x, x, (math.sin(x * 6.283185307179586 - 1.5707963267948966) + 1.0) * 0.5,
            0.0 if x < 0.5 else 1.0, 2.0 * x if x < 0.5 else 2.0 - 2.0 * x][shape]


def tremolo_model(x, odd, rate, intensity, offset, shape):
    """A rate of 0: each oscillator stands at its phase, 0 on the even
    channels and the offset on the odd ones."""
    assert float(rate) == 0
    phase = float(f32(offset)) if odd else 0.0
    p = phase * 512
    i = int(p)
    t = p - i
    e0, e1 = (tremolo_wave(int(shape), (k % 512) * 0.001953125) for k in (i, i + 1))
    v = e0 + (e1 - e0) * t
    level = float(f32(intensity))
    return np.array([f32(float(f32((1.0 - level) * float(xi))) + float(xi) * v * level) for xi in x],
                    dtype=np.float32)


def compressor_stereo(x, ingain, threshold, ratio, attack, release, outgain):
    rate = 48000
    ingain, threshold, ratio, attack, release, outgain = (float(f32(v)) for v in
                                                         (ingain, threshold, ratio, attack, release, outgain))
    a, r = math.exp(-1 / (rate * attack)), math.exp(-1 / (rate * release))
    envelope = 0.0
    out = np.empty(x.shape, dtype=np.float32)
    for i, frame in enumerate(x.astype(np.float64)):
        v = frame * ingain
        peak = float(np.max(np.abs(v)))
        over = max(20 * math.log10(peak) - 20 * math.log10(threshold), 0.0) if peak > 0 else 0.0
        envelope = over + (envelope - over) * (a if over > envelope else r)
        out[i] = (v * 10 ** ((envelope / ratio - envelope) / 20) * outgain).astype(np.float32)
    return out


def biquad_model(shape):
    def run(x, odd, freq, q, gain=1.0):
        return run_biquad(design(shape, 48000, float(f32(freq)), float(f32(q)), float(f32(gain))), x)
    return run


def reverb_model(x, odd, size, damp, mix):
    feedback = f32(min(max(f32(float(f32(size)) * 0.2800000011920929 + 0.699999988079071), 0), 1))
    damp1 = f32(float(f32(damp)) * 0.4000000059604645)
    return reverb_channel(x, odd, 48000, feedback, damp1, f32(1) - damp1, f32(mix))


PAN_GAIN = f32(0.70710677)  # a plain play's gain on each channel of a stereo output


def pitch_model(dry, n, pitch):
    """The dry tone (a 48 kHz sound heard at the plain play's pan gain, its
    first frame 0) played at a pitch: the 16-bit samples behind the dry
    frames, resampled with the step and the 14-bit linear interpolation.
    The sound's first output frame is 0, so the heard sound starts at the
    second."""
    x = dry.astype(np.float64)
    samples = np.concatenate([[0.0], np.round(x / float(PAN_GAIN) * 32768) / 32768]).astype(np.float32)
    if np.any((samples[1:] * PAN_GAIN).astype(np.float32) != dry):
        return None
    step = int(f32(f32(f32(f32(1) * f32(pitch)) * f32(48000)) / f32(48000)) * f32(16384))
    out = np.empty(n, dtype=np.float32)
    for t in range(1, n + 1):
        position = t * step
        j, f = position >> 14, f32(position & 0x3FFF) * f32(0.00006103515625)
        value = samples[j] * (f32(1) - f) + samples[j + 1] * f
        out[t - 1] = PAN_GAIN * value
    return out


# Per kind: the model of one channel (x, odd, parameters...), or of the pair.
EFFECTS = {
    "gain": gain_model, "bitcrusher": bitcrusher_model, "delay": delay_model, "tremolo": tremolo_model,
    "hpf": biquad_model("hpf"), "lpf": biquad_model("lpf"), "peak": biquad_model("peak"),
    "loshelf": biquad_model("loshelf"), "hishelf": biquad_model("hishelf"), "reverb": reverb_model,
}


def sound_starts(frames):
    loud = np.nonzero(np.any(frames != 0, axis=1))[0]
    if not len(loud):
        return []
    return [int(loud[0])] + [int(loud[i + 1]) for i in np.nonzero(np.diff(loud) > 4800)[0]]


# The dry sound's frames a model may read: below the whole second the game
# lets the dry sound play.
DRY_FRAMES = 46000
# Frames after a change that are compared (a glide is over by then).
CHANGE_FRAMES = 2000
SMOOTHING = math.exp(float(f32(-0.02617993950843811)))


def change_error(kind, dry, heard, before, after):
    """A gain changed while the tone played, seen as the ratio of each heard
    frame to the dry one: `before` up to the block where it changed, then at
    once `after` (jump), or gliding there by the one-pole smoothing (glide).
    The largest difference, or None when no change was found in time."""
    loud = np.abs(dry[:, 0]) > 0.05
    valid = np.nonzero(loud)[0]
    ratio = heard[:, 0].astype(np.float64) / np.where(loud, dry[:, 0], 1)
    moved = [t for t in valid if abs(ratio[t] - before) > 1e-5]
    if not moved or moved[0] + CHANGE_FRAMES > len(dry):
        return None
    changed = moved[0]
    error = max((abs(ratio[t] - before) for t in valid if t < changed), default=0.0)
    window = [t for t in valid if changed <= t < changed + CHANGE_FRAMES]
    if kind == "jump":
        return max(error, max(abs(ratio[t] - after) for t in window))
    # The glide starts at a block's first frame, at or before the first
    # frame seen to move.
    earlier = [t for t in valid if t < changed]
    best = math.inf
    for start in range((earlier[-1] + 1) if earlier else 0, changed + 1):
        gains = [before]
        for _ in range(changed + CHANGE_FRAMES - start):
            gains.append((1 - SMOOTHING) * after + SMOOTHING * gains[-1])
        best = min(best, max(abs(ratio[t] - gains[t - start + 1]) for t in window))
    return max(error, best)


def stages_main(path, frames, cases_path):
    n = int(frames)
    data = np.fromfile(path, dtype=np.float32)
    capture = data[: len(data) // 2 * 2].reshape(-1, 2)
    cases = [line.split() for line in open(cases_path) if line.strip()]
    starts = sound_starts(capture)
    if len(starts) != len(cases) + 1 or starts[-1] + n > len(capture):
        print("sounds %d" % len(starts))
        return 1
    whole_dry = capture[starts[0]:starts[0] + DRY_FRAMES]
    dry = whole_dry[:n]
    for case, start in zip(cases, starts[1:]):
        kind, values = case[0], [float(v) for v in case[1:]]
        heard = capture[start:start + n]
        if kind in ("glide", "jump"):
            error = change_error(kind, whole_dry, capture[start:start + DRY_FRAMES], *values)
            if error is None:
                print("%s: no change found" % kind)
                return 1
            print("%s %g" % (kind, error))
            continue
        if kind == "pitch":
            channels = [pitch_model(whole_dry[:, c], n, *values) for c in (0, 1)]
            if any(c is None for c in channels):
                print("pitch: the dry sound is not 16-bit samples at the pan gain")
                return 1
            want = np.stack(channels, axis=1)
        elif kind == "compressor":
            want = compressor_stereo(dry, *values)
        else:
            want = np.stack([EFFECTS[kind](dry[:, c], c, *values) for c in (0, 1)], axis=1)
        print("%s %g" % (kind, float(np.max(np.abs(want.astype(np.float64) - heard)))))
    return 0


def main():
    if sys.argv[1] == "sounds":
        return sounds_main(sys.argv[2], sys.argv[3])
    if sys.argv[1] == "biquad":
        return biquad_main(sys.argv[2])
    if sys.argv[1] == "reverb":
        return reverb_main(*sys.argv[2:8])
    if sys.argv[1] == "compressor":
        return compressor_main(*sys.argv[2:11])
    if sys.argv[1] == "stages":
        return stages_main(*sys.argv[2:5])
    if sys.argv[1] == "freqz":
        return freqz_main(*sys.argv[2:])
    print("unknown check " + sys.argv[1])
    return 2


if __name__ == "__main__":
    sys.exit(main())
