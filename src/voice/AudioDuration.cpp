/*
 * Reads an audio file's length through the loaded FFmpeg functions: open, probe, pick the best
 * audio stream, convert its duration to seconds, close. A failure at any step ends as 0.
 */
#include "AudioDuration.h"

#include "FFmpegLibrary.h"

#include <QFileInfo>

#include <cmath>

namespace vivevod {

double audio_duration::seconds(const QString& path) {
    if (!QFileInfo(path).isFile() || FFmpegLibrary::load() == nullptr) {
        return 0;
    }
    AVFormatContext* context = nullptr;
    if (ffmpeg().avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr,
                                     nullptr) != 0) {
        return 0;
    }
    double result = 0;
    if (ffmpeg().avformat_find_stream_info(context, nullptr) >= 0) {
        const int index =
            ffmpeg().av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream* stream = context->streams[index];
            if (stream->codecpar->sample_rate > 0) {
                // The stream's duration counts time_base units: 441000 units of 1/44100 make 10
                // seconds. Without one, the container's duration is used, in microseconds.
                if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
                    result = double(stream->duration) * av_q2d(stream->time_base);
                } else if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
                    result = double(context->duration) / AV_TIME_BASE;
                }
            }
        }
    }
    // Each path after a successful open comes through here; a failed open has already freed the
    // context.
    ffmpeg().avformat_close_input(&context);
    return std::isfinite(result) && result > 0 ? result : 0;
}

}  // namespace vivevod
