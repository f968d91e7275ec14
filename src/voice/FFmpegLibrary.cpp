/*
 * Opens the five FFmpeg shared libraries and fills a table of function pointers from them, through
 * one shared opener that both accessors use. load() hands out the table or the reason for failure,
 * and ffmpeg() then returns it by reference.
 */
#include "FFmpegLibrary.h"

#include "system/DynamicLibrary.h"

#include <cassert>

namespace vivevod {

namespace {

// The major comes from the headers compiled against, so the library opened matches the struct
// layouts this code uses.
#define VIVEVOD_FFMPEG_SONAME(name, major) "lib" #name ".so." AV_STRINGIFY(major)

using Loaded = OpenedFunctions<FFmpegLibrary>;

const Loaded& loaded() {
    return openOnce<FFmpegLibrary>([](FFmpegLibrary& functions, QString& why) {
        // Each library after the ones it needs.
        DynamicLibrary util{VIVEVOD_FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR)};
        DynamicLibrary resample{VIVEVOD_FFMPEG_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR)};
        DynamicLibrary codec{VIVEVOD_FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR)};
        DynamicLibrary format{VIVEVOD_FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)};
        DynamicLibrary filter{VIVEVOD_FFMPEG_SONAME(avfilter, LIBAVFILTER_VERSION_MAJOR)};
        if (!DynamicLibrary::openAll({&util, &resample, &codec, &format, &filter}, "FFmpeg", why)) {
            return false;
        }
#define VIVEVOD_FFMPEG_RESOLVE(library, name) \
    &&library.resolve(functions.name, #name, "FFmpeg", why)
        // Each entry expands to "&& resolve(...)", hence the leading true; the first missing
        // function ends the chain.
        if (!(true VIVEVOD_FFMPEG_FUNCTIONS(VIVEVOD_FFMPEG_RESOLVE))) {
            return false;
        }
#undef VIVEVOD_FFMPEG_RESOLVE
        functions.av_log_set_level(AV_LOG_QUIET);
        return true;
    });
}

}  // namespace

const FFmpegLibrary* FFmpegLibrary::load(QString* why) {
    return loaded().get(why);
}

const FFmpegLibrary& ffmpeg() {
    const Loaded& state = loaded();
    assert(state.ok);
    return state.functions;
}

}  // namespace vivevod
