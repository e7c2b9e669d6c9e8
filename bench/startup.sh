#!/bin/sh
# Start-up time of the real program: an empty game's whole headless run
# (start, first room, shutdown) and the demo's time to its first presented
# frame, medians of RUNS runs (default 11), beside the goals.
# Usage: bench/startup.sh [BUILD_DIR] [RUNS]   (default: build; needs the
# `ravlin`, `build-game` and `demo` targets built, and a C compiler)
set -e
build=$(cd "${1:-build}" && pwd)
runs=${2:-11}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/ravlin-startup-XXXXXX)
trap 'rm -rf "$dir"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$dir/save"

printf 'project Empty\nspeed 60\n' > "$dir/empty.game"
"$build/build-game" "$dir/empty.game" "$dir/empty.win"
cc -O2 -shared -fPIC -o "$dir/first_frame.so" "$here/startup_first_frame.c"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Wall seconds of each empty-game run.
for k in $(seq "$runs"); do
    start=$(now)
    "$build/ravlin" -game "$dir/empty.win" -headless > "$dir/out.txt" 2>&1 ||
        { echo "the empty game failed:" >&2; cat "$dir/out.txt" >&2; exit 1; }
    echo "$(( $(now) - start ))" | awk '{ printf "%.4f\n", $1 / 1e9 }'
done > "$dir/empty.txt"

# Seconds to the demo's first frame; the preloaded library ends each run there.
for k in $(seq "$runs"); do
    RAVLIN_BENCH_START=$(now) LD_PRELOAD="$dir/first_frame.so" "$build/ravlin" -game "$build/demo/data.win" 2>&1 > /dev/null |
        sed -n 's/^first frame after \([0-9.]*\) s$/\1/p'
done > "$dir/demo.txt"
[ -s "$dir/demo.txt" ] || { echo "the demo presented no frame" >&2; exit 1; }

relocations=$(LD_DEBUG=statistics "$build/ravlin" -game "$dir/empty.win" -headless 2>&1 > /dev/null |
    sed -n 's/.*final number of relocations: *\([0-9]*\).*/\1/p' | tail -n 1)
printf '%-34s %9s %9s\n' measure median goal
printf '%-34s %9.3f %9.3f\n' "empty game, headless run (s)" "$(median < "$dir/empty.txt")" 0.15
printf '%-34s %9.3f %9.3f\n' "demo, first frame (s)" "$(median < "$dir/demo.txt")" 0.3
printf '%-34s %9s\n' "empty game, loader relocations" "$relocations"
