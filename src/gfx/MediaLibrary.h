// The video decoder's libraries, opened on the first video instead of at
// start-up (or ahead of it, for games whose code plays videos). Only the
// media reader (and its fuzz target) call them.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// The functions the media reader calls.
struct MediaLibrary {
    decltype(&avformat_alloc_context) formatAllocContext;
    decltype(&avformat_open_input) formatOpenInput;
    decltype(&avformat_find_stream_info) formatFindStreamInfo;
    decltype(&avformat_close_input) formatCloseInput;
    decltype(&avformat_seek_file) formatSeekFile;
    decltype(&av_find_best_stream) findBestStream;
    decltype(&av_read_frame) readFrame;
    decltype(&avio_alloc_context) ioAllocContext;
    decltype(&avio_context_free) ioContextFree;
    decltype(&avcodec_find_decoder) codecFindDecoder;
    decltype(&avcodec_alloc_context3) codecAllocContext;
    decltype(&avcodec_parameters_to_context) codecParametersToContext;
    decltype(&avcodec_open2) codecOpen;
    decltype(&avcodec_free_context) codecFreeContext;
    decltype(&avcodec_send_packet) codecSendPacket;
    decltype(&avcodec_receive_frame) codecReceiveFrame;
    decltype(&avcodec_flush_buffers) codecFlushBuffers;
    decltype(&av_packet_alloc) packetAlloc;
    decltype(&av_packet_free) packetFree;
    decltype(&av_packet_unref) packetUnref;
    decltype(&av_frame_alloc) frameAlloc;
    decltype(&av_frame_free) frameFree;
    decltype(&av_frame_unref) frameUnref;
    decltype(&av_frame_move_ref) frameMoveRef;
    decltype(&av_image_check_size) imageCheckSize;
    decltype(&av_rescale_q) rescaleQ;
    decltype(&av_pix_fmt_desc_get) pixFmtDescGet;
    decltype(&av_channel_layout_default) channelLayoutDefault;
    decltype(&av_malloc) memAlloc;
    decltype(&av_freep) memFreep;
    decltype(&av_log_set_level) logSetLevel;
    decltype(&swr_alloc_set_opts2) resamplerAlloc;
    decltype(&swr_init) resamplerInit;
    decltype(&swr_get_out_samples) resamplerOutSamples;
    decltype(&swr_convert) resamplerConvert;
    decltype(&swr_free) resamplerFree;
    decltype(&sws_getCachedContext) scalerGetCachedContext;
    decltype(&sws_scale) scale;
    decltype(&sws_freeContext) scalerFreeContext;
};

// The loaded functions, or null when a library is missing; the first call
// loads them and says on the console which library failed.
const MediaLibrary* Media_Library();
// Starts loading them in the background; Media_Library then waits for the
// load and still reports a missing library.
void Media_PreloadLibrary();
