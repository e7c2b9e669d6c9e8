/*
 * Resolves the FFmpeg functions the video code needs at run time and hands them out as one table
 * of function pointers. Library names are built from the major versions of the headers compiled
 * against, so a library with another major version is not asked for. A single LazyLibrary holds
 * the names and the Bind callback that fills the table. Media_Library and Media_PreloadLibrary
 * both go through that object, so a preload and a later request share one load.
 */
#include "gfx/MediaLibrary.h"

#include "core/DebugConsole.h"
#include "os/LibraryLoader.h"

namespace {

// AV_STRINGIFY expands the version macro before quoting it: a major of 60 for avcodec gives
// "libavcodec.so.60".
#define RAVLIN_SONAME(lib, major) "lib" lib ".so." AV_STRINGIFY(major)

// Each pointer type comes from the header through decltype, but the symbol name is a plain string
// that the compiler cannot match against it. A new function therefore needs its field in
// MediaLibrary and a line here with exactly the exported name.
void Bind(os::LibraryTable& t, MediaLibrary* m)
{
    t.Bind(m->formatAllocContext, "avformat_alloc_context");
    t.Bind(m->formatOpenInput, "avformat_open_input");
    t.Bind(m->formatFindStreamInfo, "avformat_find_stream_info");
    t.Bind(m->formatCloseInput, "avformat_close_input");
    t.Bind(m->formatSeekFile, "avformat_seek_file");
    t.Bind(m->findBestStream, "av_find_best_stream");
    t.Bind(m->readFrame, "av_read_frame");
    t.Bind(m->ioAllocContext, "avio_alloc_context");
    t.Bind(m->ioContextFree, "avio_context_free");
    t.Bind(m->codecFindDecoder, "avcodec_find_decoder");
    t.Bind(m->codecAllocContext, "avcodec_alloc_context3");
    t.Bind(m->codecParametersToContext, "avcodec_parameters_to_context");
    t.Bind(m->codecOpen, "avcodec_open2");
    t.Bind(m->codecFreeContext, "avcodec_free_context");
    t.Bind(m->codecSendPacket, "avcodec_send_packet");
    t.Bind(m->codecReceiveFrame, "avcodec_receive_frame");
    t.Bind(m->codecFlushBuffers, "avcodec_flush_buffers");
    t.Bind(m->packetAlloc, "av_packet_alloc");
    t.Bind(m->packetFree, "av_packet_free");
    t.Bind(m->packetUnref, "av_packet_unref");
    t.Bind(m->frameAlloc, "av_frame_alloc");
    t.Bind(m->frameFree, "av_frame_free");
    t.Bind(m->frameUnref, "av_frame_unref");
    t.Bind(m->frameMoveRef, "av_frame_move_ref");
    t.Bind(m->imageCheckSize, "av_image_check_size");
    t.Bind(m->rescaleQ, "av_rescale_q");
    t.Bind(m->pixFmtDescGet, "av_pix_fmt_desc_get");
    t.Bind(m->channelLayoutDefault, "av_channel_layout_default");
    t.Bind(m->memAlloc, "av_malloc");
    t.Bind(m->memFreep, "av_freep");
    t.Bind(m->logSetLevel, "av_log_set_level");
    t.Bind(m->resamplerAlloc, "swr_alloc_set_opts2");
    t.Bind(m->resamplerInit, "swr_init");
    t.Bind(m->resamplerOutSamples, "swr_get_out_samples");
    t.Bind(m->resamplerConvert, "swr_convert");
    t.Bind(m->resamplerFree, "swr_free");
    t.Bind(m->scalerGetCachedContext, "sws_getCachedContext");
    t.Bind(m->scale, "sws_scale");
    t.Bind(m->scalerFreeContext, "sws_freeContext");
}

void Failed(const std::string& why) { g_OutputConsole.Output("Video playback is not available: %s\n", why.c_str()); }

// The libraries of the headers we were built with, dependencies first.
os::LazyLibrary<MediaLibrary>& Library()
{
    // Built on the first call rather than at program start, and shared by later callers.
    static os::LazyLibrary<MediaLibrary> library({RAVLIN_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
                                                  RAVLIN_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
                                                  RAVLIN_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
                                                  RAVLIN_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                                  RAVLIN_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)},
                                                 Bind);
    return library;
}

}  // namespace

const MediaLibrary* Media_Library() { return Library().Get(Failed); }

void Media_PreloadLibrary() { Library().Preload(); }
