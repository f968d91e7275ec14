#pragma once

#include <QByteArray>

class QPrinter;

namespace vivevod {

// Prints an exported PDF through Qt Print Support: every page rendered at the
// printer's resolution onto a page of its size, with no margins and no scaling.
// GUI thread only.
struct PDFPrinting {
    PDFPrinting() = delete;

    // Whether the document could be read and every page sent to the printer.
    static bool print(const QByteArray& pdf, QPrinter& printer);
};

}  // namespace vivevod
