/*
 * Prints PDF bytes by loading them into a QPdfDocument, giving the printer the size of the first
 * page and painting each page as one image. A failure at any of these stages returns false.
 */
#include "pagination/PDFPrinting.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>

namespace vivevod {
namespace {

Q_LOGGING_CATEGORY(lcPrint, "app.vivevod.pdf.print", QtWarningMsg)

}  // namespace

bool PDFPrinting::print(const QByteArray& pdf, QPrinter& printer) {
    QBuffer buffer;
    buffer.setData(pdf);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return false;
    }
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0) {
        qCWarning(lcPrint) << "unreadable PDF of" << pdf.size() << "bytes";
        return false;
    }
    const QSizeF first = document.pagePointSize(0);
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    printer.setPageSize(QPageSize(first, QPageSize::Point));
    QPainter painter;
    if (!painter.begin(&printer)) {
        return false;
    }
    // Pixels per point: at 600 dpi it is 8.33, so a page of 612 by 792 points becomes 5100 by 6600
    // pixels.
    const double scale = printer.resolution() / 72.0;
    for (int page = 0; page < document.pageCount(); ++page) {
        // Beginning the painter opens the first page, so only later ones are asked for.
        if (page > 0 && !printer.newPage()) {
            return false;
        }
        const QSizeF points = document.pagePointSize(page);
        const QSize pixels = (points * scale).toSize();
        const QImage image = document.render(page, pixels);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), image);
    }
    painter.end();
    return true;
}

}  // namespace vivevod
