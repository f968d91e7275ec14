/*
 * Encodes one page into the helper's answer and decodes it straight away, within the calling
 * process.
 */
#include "PopplerPageWords.h"

#include "PopplerPageAnswer.h"

namespace vivevod {

std::optional<PdfPageWords> popplerPageWords(PDFDoc& document, int index) {
    const std::string answer = pdftext::popplerPageAnswer(document, index);
    std::optional<std::optional<PdfPageWords>> page =
        pdftext::decodePage(QByteArray(answer.data(), qsizetype(answer.size())));
    // Either optional being empty, outer or inner, gives the caller the same nothing.
    return page ? std::move(*page) : std::nullopt;
}

}  // namespace vivevod
