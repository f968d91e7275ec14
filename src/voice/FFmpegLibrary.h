#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QString>

namespace vivevod {

// The FFmpeg functions the voices use (decoding clips, the tempo filter, the read's export, clip
// lengths), each with the library that holds it. FFmpeg and the ~130 libraries it pulls in are
// loaded on first use, not at the start of the process: the window and the first page of a
// script need none of them, and loading them all before main() cost more than drawing the page.
#define VIVEVOD_FFMPEG_FUNCTIONS(X)           \
    X(util, av_audio_fifo_alloc)              \
    X(util, av_audio_fifo_free)               \
    X(util, av_audio_fifo_read)               \
    X(util, av_audio_fifo_size)               \
    X(util, av_audio_fifo_write)              \
    X(util, av_channel_layout_copy)           \
    X(util, av_channel_layout_default)        \
    X(util, av_channel_layout_describe)       \
    X(util, av_frame_alloc)                   \
    X(util, av_frame_free)                    \
    X(util, av_frame_get_buffer)              \
    X(util, av_frame_unref)                   \
    X(util, av_log_set_level)                 \
    X(util, av_strerror)                      \
    X(resample, swr_alloc_set_opts2)          \
    X(resample, swr_convert)                  \
    X(resample, swr_free)                     \
    X(resample, swr_get_out_samples)          \
    X(resample, swr_init)                     \
    X(codec, av_packet_alloc)                 \
    X(codec, av_packet_free)                  \
    X(codec, av_packet_rescale_ts)            \
    X(codec, av_packet_unref)                 \
    X(codec, avcodec_alloc_context3)          \
    X(codec, avcodec_find_encoder)            \
    X(codec, avcodec_free_context)            \
    X(codec, avcodec_open2)                   \
    X(codec, avcodec_parameters_from_context) \
    X(codec, avcodec_parameters_to_context)   \
    X(codec, avcodec_receive_frame)           \
    X(codec, avcodec_receive_packet)          \
    X(codec, avcodec_send_frame)              \
    X(codec, avcodec_send_packet)             \
    X(format, av_find_best_stream)            \
    X(format, av_interleaved_write_frame)     \
    X(format, av_read_frame)                  \
    X(format, av_write_trailer)               \
    X(format, avformat_alloc_output_context2) \
    X(format, avformat_close_input)           \
    X(format, avformat_find_stream_info)      \
    X(format, avformat_free_context)          \
    X(format, avformat_new_stream)            \
    X(format, avformat_open_input)            \
    X(format, avformat_write_header)          \
    X(format, avio_closep)                    \
    X(format, avio_open)                      \
    X(filter, av_buffersink_get_frame)        \
    X(filter, av_buffersrc_add_frame)         \
    X(filter, avfilter_get_by_name)           \
    X(filter, avfilter_graph_alloc)           \
    X(filter, avfilter_graph_config)          \
    X(filter, avfilter_graph_create_filter)   \
    X(filter, avfilter_graph_free)            \
    X(filter, avfilter_link)

struct FFmpegLibrary {
#define VIVEVOD_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
    VIVEVOD_FFMPEG_FUNCTIONS(VIVEVOD_FFMPEG_MEMBER)
#undef VIVEVOD_FFMPEG_MEMBER

    // Loads the libraries and their functions once per process (any thread; the first caller
    // loads, the others wait) with FFmpeg's own logging silenced. Nothing, with the reason in
    // `why`, when a library or a function is missing; the answer is the same on every call.
    static const FFmpegLibrary* load(QString* why = nullptr);
};

// The loaded functions; only after load() has answered with them.
const FFmpegLibrary& ffmpeg();

}  // namespace vivevod
