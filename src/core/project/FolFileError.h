#pragma once

#include <QString>

#include <cstdint>

namespace vivevod {

// Why a project file could not be opened.
struct FolFileError {
    enum class Kind {
        fileFromFuture,  // the file declares a format version newer than this build reads
        notV1Format,     // the bytes are not a readable version-1 project file
    };
    Kind kind = Kind::notV1Format;
    std::int64_t foundVersion = 0;      // fileFromFuture only
    std::int64_t supportedVersion = 0;  // fileFromFuture only

    static FolFileError fileFromFuture(std::int64_t found, std::int64_t supported) {
        return FolFileError{Kind::fileFromFuture, found, supported};
    }
    static FolFileError notV1Format() { return FolFileError{Kind::notV1Format, 0, 0}; }

    // The text shown to the writer.
    QString errorDescription() const;

    friend bool operator==(const FolFileError&, const FolFileError&) = default;
};

}  // namespace vivevod
