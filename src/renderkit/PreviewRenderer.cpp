/*
 * Turns a project file's bytes into a PDF or a thumbnail by decoding them, laying the script out
 * as PreviewPages and painting those pages onto a PDF writer or an image. A decoding failure takes
 * the same path with the pages built from the error, so the placeholder is written and scaled like
 * an ordinary page. When the buffer, writer, painter or image fails, the call ends with empty
 * bytes or no image.
 */
#include "renderkit/PreviewRenderer.h"

#include "renderkit/PDFDocumentInformation.h"
#include "renderkit/PreviewPages.h"
#include "renderkit/ScreenplayLayout.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <variant>

namespace vivevod {
namespace {

QByteArray writePDF(const PreviewPages& pages) {
    QBuffer buffer;
    if (!buffer.open(QIODevice::WriteOnly)) {
        return {};
    }
    {
        // The inner scope ends the painter and then the writer before the buffer is closed and
        // read, as the writer must have finished its output first.
        QPdfWriter writer(&buffer);
        writer.setResolution(72);  // one unit per point
        writer.setCreator(QString());
        writer.setTitle(QString());
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer)) {
            return {};
        }
        painter.setRenderHint(QPainter::TextAntialiasing);
        for (int page = 0; page < pages.pageCount(); ++page) {
            // A new writer already stands on its first page, so a page is added only before the
            // second and later ones; three pages mean two newPage calls.
            if (page > 0 && !writer.newPage()) {
                return {};
            }
            pages.paint(page, painter);
        }
        if (!painter.end()) {
            return {};
        }
    }
    buffer.close();
    QByteArray pdf = buffer.data();
    // A preview carries no document information (Qt's writer always writes its name and the
    // time).
    (void)PDFDocumentInformation::erase(pdf);
    return pdf;
}

}  // namespace

json::Limits PreviewRenderer::decodeLimits() {
    json::Limits limits;
    limits.maxBytes = maxFileBytes;
    return limits;
}

QByteArray PreviewRenderer::renderPDFData(const QByteArray& folFileData) {
    const auto file = FolFile::decode(folFileData, decodeLimits());
    if (!file) {
        return writePDF(PreviewPages(file.error()));
    }
    return renderPDFData(*file);
}

QByteArray PreviewRenderer::renderPDFData(const FolFile& folFile, qreal bodyHeight) {
    return writePDF(PreviewPages(folFile, maxPages, bodyHeight));
}

std::optional<QImage> PreviewRenderer::renderThumbnail(const QByteArray& folFileData, QSizeF size) {
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() < 0 ||
        size.height() < 0) {
        return std::nullopt;
    }
    // The smaller ratio fits the whole page: 306 x 500 on a 612 x 792 page gives min(0.5, 0.631) =
    // 0.5, so the image is 306 x 396.
    const qreal scale = std::min(size.width() / ScreenplayLayout::pageWidthPoints,
                                 size.height() / ScreenplayLayout::pageHeightPoints);
    const qreal scaledWidth = std::max<qreal>(ScreenplayLayout::pageWidthPoints * scale, 1);
    const qreal scaledHeight = std::max<qreal>(ScreenplayLayout::pageHeightPoints * scale, 1);
    if (scaledWidth > maxThumbnailSide || scaledHeight > maxThumbnailSide) {
        return std::nullopt;
    }
    // Only the first page is needed: the title page, or the first body page.
    const auto file = FolFile::decode(folFileData, decodeLimits());
    const PreviewPages pages = file ? PreviewPages(*file, 1) : PreviewPages(file.error());

    QImage image(int(scaledWidth), int(scaledHeight), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    image.fill(Qt::transparent);
    QPainter painter;
    if (!painter.begin(&image)) {
        return std::nullopt;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The white goes on before the scaling, in pixels; with a scale of 0, a fill made afterwards
    // would cover nothing.
    painter.fillRect(QRectF(0, 0, scaledWidth, scaledHeight), Qt::white);
    painter.scale(scale, scale);
    pages.paint(0, painter);
    painter.end();
    return image;
}

PreviewRenderer::Work PreviewRenderer::workOnThisThread() {
    return PreviewPages::threadWork();
}

}  // namespace vivevod
