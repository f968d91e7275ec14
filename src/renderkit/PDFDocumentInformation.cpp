/*
 * Finds a PDF's document information by text search from the last trailer on and blanks it in
 * place.
 */
#include "renderkit/PDFDocumentInformation.h"

namespace vivevod {

bool PDFDocumentInformation::erase(QByteArray& pdf) {
    const qsizetype trailer = pdf.lastIndexOf("trailer");
    const qsizetype info = trailer < 0 ? -1 : pdf.indexOf("/Info", trailer);
    const qsizetype reference = info < 0 ? -1 : pdf.indexOf('R', info);
    if (reference < 0) {
        return false;
    }
    // "/Info 12 0 R" gives "12 0"; the line feed put before it in the search keeps object 112 from
    // matching.
    const QByteArray number = pdf.mid(info + 5, reference - info - 5).trimmed();
    const qsizetype object = pdf.indexOf("\n" + number + " obj");
    const qsizetype open = object < 0 ? -1 : pdf.indexOf("<<", object);
    const qsizetype end = open < 0 ? -1 : pdf.indexOf("endobj", open);
    const qsizetype close = end < 0 ? -1 : pdf.lastIndexOf(">>", end);
    if (close < open + 2 || close > end) {
        return false;
    }
    // The replacement has the same length, so `info` still points at the reference blanked next.
    pdf.replace(open + 2, close - open - 2, QByteArray(close - open - 2, ' '));
    pdf.replace(info, reference + 1 - info, QByteArray(reference + 1 - info, ' '));
    return true;
}

}  // namespace vivevod
