#include "FFmpegLibrary.h"

#include "system/DynamicLibrary.h"

#include <cassert>
#include <mutex>

namespace vivevod {

namespace {

#define VIVEVOD_FFMPEG_SONAME(name, major) "lib" #name ".so." AV_STRINGIFY(major)

struct Loaded {
    FFmpegLibrary functions;
    bool ok = false;
    QString why;
};

const Loaded& loaded() {
    static Loaded state;
    static std::once_flag once;
    std::call_once(once, [] {
        // Each library after the ones it needs.
        DynamicLibrary util{VIVEVOD_FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR)};
        DynamicLibrary resample{VIVEVOD_FFMPEG_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR)};
        DynamicLibrary codec{VIVEVOD_FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR)};
        DynamicLibrary format{VIVEVOD_FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)};
        DynamicLibrary filter{VIVEVOD_FFMPEG_SONAME(avfilter, LIBAVFILTER_VERSION_MAJOR)};
        if (!DynamicLibrary::openAll({&util, &resample, &codec, &format, &filter}, "FFmpeg",
                                     state.why)) {
            return;
        }
#define VIVEVOD_FFMPEG_RESOLVE(library, name)                                              \
    state.functions.name =                                                                 \
        reinterpret_cast<decltype(&::name)>(library.function(#name, "FFmpeg", state.why)); \
    if (state.functions.name == nullptr) {                                                 \
        return;                                                                            \
    }
        VIVEVOD_FFMPEG_FUNCTIONS(VIVEVOD_FFMPEG_RESOLVE)
#undef VIVEVOD_FFMPEG_RESOLVE
        state.functions.av_log_set_level(AV_LOG_QUIET);
        state.ok = true;
    });
    return state;
}

}  // namespace

const FFmpegLibrary* FFmpegLibrary::load(QString* why) {
    const Loaded& state = loaded();
    if (!state.ok && why != nullptr) {
        *why = state.why;
    }
    return state.ok ? &state.functions : nullptr;
}

const FFmpegLibrary& ffmpeg() {
    const Loaded& state = loaded();
    assert(state.ok);
    return state.functions;
}

}  // namespace vivevod
