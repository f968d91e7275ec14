/*
 * Chains the capped file read to the PDF renderer, without a window. Read errors pass through
 * unchanged.
 */
#include "QuickLookPreview.h"

#include "QuickLookInput.h"
#include "renderkit/PreviewRenderer.h"

namespace vivevod {

std::expected<QByteArray, QuickLookError> QuickLookPreview::renderPreview(const QString& path) {
    const auto bytes = QuickLookInput::readProjectFile(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    QByteArray pdf = PreviewRenderer::renderPDFData(*bytes);
    // The renderer reports failure as an empty array, which becomes an error here so that callers
    // never receive an empty PDF.
    if (pdf.isEmpty()) {
        return std::unexpected(QuickLookError{QStringLiteral("Could not render preview")});
    }
    return pdf;
}

}  // namespace vivevod
