#pragma once

#include "QuickLookError.h"

#include <QByteArray>
#include <QString>

#include <expected>

namespace vivevod {

// Reading the project file a preview or thumbnail is asked for.
struct QuickLookInput {
    QuickLookInput() = delete;

    // The path named by a command-line argument: a local path, or a file:// URI (thumbnailers
    // may be handed either).
    static QString pathFromArgument(const QString& argument);

    // The whole file, refused when it is not a regular file (a directory, pipe or device would
    // never end or not be a document) or is larger than PreviewRenderer::maxFileBytes.
    static std::expected<QByteArray, QuickLookError> readProjectFile(const QString& path);
};

}  // namespace vivevod
