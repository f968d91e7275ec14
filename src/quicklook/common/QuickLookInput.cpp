/*
 * Turns a command-line argument into a path and loads the file there into memory, with a size
 * limit. The two steps are separate: the reader takes a plain path and does not parse URIs itself.
 * Each refusal comes back as an error that names the file and the reason.
 */
#include "QuickLookInput.h"

#include "renderkit/PreviewRenderer.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace vivevod {

QString QuickLookInput::pathFromArgument(const QString& argument) {
    if (argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        if (url.isLocalFile()) {
            return url.toLocalFile();
        }
    }
    return argument;
}

std::expected<QByteArray, QuickLookError> QuickLookInput::readProjectFile(const QString& path) {
    // Both values go into one arg call, so a file name that contains "%2" is not taken for the
    // reason's place.
    const auto failure = [&path](const QString& reason) {
        return std::unexpected(QuickLookError{
            QStringLiteral("Could not read \"%1\": %2").arg(QFileInfo(path).fileName(), reason)});
    };
    const QFileInfo info(path);
    // Tested before isFile, which is false for a missing path too and would hide the real reason.
    if (!info.exists()) {
        return failure(QStringLiteral("no such file"));
    }
    if (!info.isFile()) {
        return failure(QStringLiteral("not a regular file"));
    }
    constexpr qsizetype cap = PreviewRenderer::maxFileBytes;
    // Shifting by 20 turns bytes into whole MiB, rounded down: 1048576 >> 20 is 1.
    const QString tooLarge =
        QStringLiteral("the file is larger than the %1 MiB a preview reads").arg(cap >> 20);
    if (info.size() > cap) {
        return failure(tooLarge);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(file.errorString());
    }
    // The file may have grown since it was measured: read one byte past the limit to tell.
    QByteArray bytes = file.read(cap + 1);
    // A failed read can still hand back some bytes or none, so without this check a partial file
    // would pass as whole. An empty file is no error and gives an empty array.
    if (file.error() != QFileDevice::NoError) {
        return failure(file.errorString());
    }
    if (bytes.size() > cap) {
        return failure(tooLarge);
    }
    return bytes;
}

}  // namespace vivevod
