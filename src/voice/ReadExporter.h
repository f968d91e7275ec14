#pragma once

#include "Playlist.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <optional>

namespace vivevod {

// Writes the clips of a read as one M4A file (AAC in an MPEG-4 container), with the silences
// of its playlist between them, and on request its cue sheet beside it (same name, ".srt").
//
// The audio is encoded into a temporary file in the destination's folder, which replaces the
// destination only once it is complete: a failed export leaves an existing file as it was.
// Stateless and blocking; may run on any thread.
struct ReadExporter {
    ReadExporter() = delete;

    struct Result {
        QString audioPath;
        std::optional<QString> cueSheetPath;
        double duration = 0;  // seconds of audio in the file

        friend bool operator==(const Result&, const Result&) = default;
    };

    struct Failure {
        enum class Kind {
            missingLines,     // `count` lines have no audio yet
            unreadable,       // the clip at `path` could not be read
            exportFailed,     // `detail` says why
            nothingToExport,  // no clips at all
            cueSheet,         // the audio was saved, the cue sheet could not be (`detail`)
        };
        Kind kind = Kind::exportFailed;
        std::int64_t count = 0;
        QString path;
        QString detail;

        // The text shown to the writer.
        QString description() const;

        friend bool operator==(const Failure&, const Failure&) = default;
    };

    // The sample rate of the file; silences are whole samples at this rate.
    static constexpr int sampleRate = 44100;

    static std::expected<Result, Failure> exportRead(const Playlist& playlist,
                                                     const QString& destination,
                                                     bool includeCueSheet);
    // The destination with its extension replaced by "srt".
    static QString cueSheetPath(const QString& destination);
};

}  // namespace vivevod
