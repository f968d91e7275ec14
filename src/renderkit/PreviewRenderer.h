#pragma once

#include "json/JsonDocument.h"
#include "project/FolFile.h"
#include "renderkit/ScreenplayLayout.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>

#include <optional>

namespace vivevod {

// Draws a project file as a read-only PDF on US Letter pages (an optional title page, then the
// script's body as a PDF export with the default settings prints it, black on white: see
// PreviewPages) and as a thumbnail image of that PDF's first page. Its page body is 648 points
// (a bottom margin of 72), where the print's is 684, and it prints no header, (MORE)/(CONT'D) or
// dual-dialogue columns.
//
// Every line is drawn on the page where it starts and inside the page's margins; the pages are
// cut by the page model (Pagination), as the print's are. At most `maxPages` body pages are
// drawn (one page for a thumbnail), and no more of the script is made ready and laid out than
// those pages need: however many lines a file holds, the work stays that of the pages drawn
// (workOnThisThread counts it).
// Bytes that are not a readable project file (or are larger than `maxFileBytes`, or nest deeper
// than the decoder allows) give a one-page placeholder saying why.
//
// Stateless; every call builds its own layout and output, so calls may run on any thread once
// the QGuiApplication exists.
struct PreviewRenderer {
    PreviewRenderer() = delete;

    static constexpr int maxPages = 20;
    // The largest project file a preview reads.
    static constexpr qsizetype maxFileBytes = qsizetype(64) * 1024 * 1024;
    // The limits the project file is decoded with.
    static json::Limits decodeLimits();
    static constexpr int maxThumbnailSide = 16384;

    // The PDF of a project file's bytes; the placeholder PDF when they cannot be decoded. Empty
    // bytes when no PDF could be produced at all.
    static QByteArray renderPDFData(const QByteArray& folFileData);
    // The PDF of a decoded project file; empty bytes when no PDF could be produced. The body's
    // pages are `bodyHeight` points tall.
    static QByteArray renderPDFData(const FolFile& folFile,
                                    qreal bodyHeight = ScreenplayLayout::previewBodyHeightPoints);
    // The first page of renderPDFData(folFileData), scaled to fit `size` (in pixels) keeping the
    // page's proportions, on white; at least 1 x 1 (a size of 0 x 0 gives one white pixel).
    // Nothing for a size that is negative or not finite, or whose image would exceed
    // `maxThumbnailSide` pixels on a side.
    static std::optional<QImage> renderThumbnail(const QByteArray& folFileData, QSizeF size);

    // What the previews and thumbnails rendered on the calling thread have cost so far: the
    // paragraphs of the file's text made ready for layout (body, title page and placeholder) and
    // the lines laid out. A tally, not a timer: read before and after a rendering, it shows that
    // the work is bounded by the pages drawn, whatever the file holds.
    struct Work {
        qint64 paragraphs = 0;
        qint64 lines = 0;
    };
    static Work workOnThisThread();
};

}  // namespace vivevod
