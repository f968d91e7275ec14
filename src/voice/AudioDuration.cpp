#include "AudioDuration.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QFileInfo>

#include <cmath>
#include <mutex>

namespace vivevod {

double audio_duration::seconds(const QString& path) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    if (!QFileInfo(path).isFile()) {
        return 0;
    }
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) != 0) {
        return 0;
    }
    double result = 0;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream* stream = context->streams[index];
            if (stream->codecpar->sample_rate > 0) {
                if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
                    result = double(stream->duration) * av_q2d(stream->time_base);
                } else if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
                    result = double(context->duration) / AV_TIME_BASE;
                }
            }
        }
    }
    avformat_close_input(&context);
    return std::isfinite(result) && result > 0 ? result : 0;
}

}  // namespace vivevod
