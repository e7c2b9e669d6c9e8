// The media source behind the video player: a container opened from a path
// (or from caller I/O), its best picture and sound streams decoded in
// software on the calling thread, handed out one decoded sample at a time
// in file order with times in 100-ns units. Pictures are kept undecoded
// into pixels until asked for; sound comes out as interleaved signed 16-bit
// mono or stereo at the stream's rate.
#pragma once

#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVIOContext;
struct SwsContext;
struct SwrContext;
struct MediaLibrary;

enum MediaSampleFlags : uint32_t {
    MEDIA_END_OF_STREAM = 0x2,
};

struct MediaSample {
    int32_t stream = -1;
    uint32_t flags = 0;
    int64_t time = 0;      // 100-ns units from the stream's start
    int64_t duration = 0;  // 100-ns units; 0 when unknown
    bool present = false;  // false: no sample (end of stream)
};

struct AudioFormat {
    int32_t channels = 0;  // 1 or 2
    int32_t rate = 0;
};

class MediaReader {
public:
    MediaReader() = default;
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    // Opens and probes the container (io: caller I/O, the path then only
    // names it). 0, or a negative error code with *failedStep set to the
    // message of the step that failed.
    int32_t Open(const char* path, AVIOContext* io, const char** failedStep);
    // Picks the picture stream and checks its frame size.
    int32_t FindVideo(const char** failedStep);
    // Opens the picture decoder and the converter (0 or an error code).
    int32_t OpenVideo(const char** failedStep);
    // Opens the sound decoder and resampler when the file has sound: 1 with
    // sound, 0 without, or an error code.
    int32_t OpenAudio(const char** failedStep);

    int32_t VideoStream() const { return m_video; }
    int32_t AudioStream() const { return m_audio; }
    int32_t Width() const;
    int32_t Height() const;
    AudioFormat Audio() const { return m_audioFormat; }
    int64_t Duration() const;  // 100-ns units; 0 when unknown
    bool CanSeek() const;

    // The next decoded sample. A failed read returns its error code.
    int32_t ReadSample(MediaSample* out);
    // Sound bytes of the last audio sample.
    const std::vector<uint8_t>& SoundBytes() const { return m_sound; }
    // Keeps the last picture sample as the one to show.
    void HoldPicture();
    bool HasHeldPicture() const { return m_heldValid; }
    // Converts the held picture to R, G, B, 255 rows of width pixels into
    // destination (width x height x 4 bytes) and lets it go; false when the
    // sizes differ from the picture's.
    bool ConvertHeld(uint8_t* destination, int32_t width, int32_t height);
    // Moves to a time in 100-ns units and empties the decoders.
    int32_t Seek(int64_t time);

private:
    int32_t ReceiveFrom(int32_t stream, MediaSample* out);
    int32_t FeedPacket();
    void Describe(int32_t stream, MediaSample* out) const;
    int32_t Resample();
    void Close();

    const MediaLibrary* m_av = nullptr;  // set by Open
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_videoCodec = nullptr;
    AVCodecContext* m_audioCodec = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_held = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    SwrContext* m_resampler = nullptr;
    int32_t m_video = -1, m_audio = -1;
    bool m_draining = false;
    bool m_heldValid = false;
    AudioFormat m_audioFormat;
    std::vector<uint8_t> m_sound;
};
