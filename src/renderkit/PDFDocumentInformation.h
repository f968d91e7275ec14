#pragma once

#include <QByteArray>

namespace vivevod {

// The document information of a PDF that Qt's writer wrote. Qt always writes its own name as the
// producer and the time of writing, and a title or creator when one is set; the PDFs this system
// writes carry no document information, so it is taken out afterwards. Stateless; any thread.
struct PDFDocumentInformation {
    PDFDocumentInformation() = delete;

    // Overwrites the trailer's reference to the document information and the entries of its
    // dictionary with spaces, so that every byte keeps its offset and the cross-reference table
    // stays true. False, with `pdf` unchanged, when the PDF is not laid out as Qt writes it.
    static bool erase(QByteArray& pdf);
};

}  // namespace vivevod
