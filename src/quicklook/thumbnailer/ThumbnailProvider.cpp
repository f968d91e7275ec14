/*
 * Reads a project file under the same size limit as the preview and has the renderer draw it as an
 * image within the given size. Read errors keep their text; a render that yields nothing gets a
 * general one.
 */
#include "ThumbnailProvider.h"

#include "QuickLookInput.h"
#include "renderkit/PreviewRenderer.h"

namespace vivevod {

std::expected<QImage, QuickLookError> ThumbnailProvider::provideThumbnail(const QString& path,
                                                                          QSizeF maximumSize) {
    const auto bytes = QuickLookInput::readProjectFile(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    auto image = PreviewRenderer::renderThumbnail(*bytes, maximumSize);
    if (!image) {
        return std::unexpected(QuickLookError{QStringLiteral("Could not render thumbnail")});
    }
    // Moves the image out of its holder rather than copying it into the result.
    return *std::move(image);
}

}  // namespace vivevod
