#pragma once

#include <QString>

#include <optional>

namespace vivevod {

// What the PDF importer reports as it advances: the phase, the fraction done,
// and while text is extracted the page it is on. The importer of screenplay
// PDFs fills it in; the progress sheet shows it. A plain value.
struct PDFImportProgress {
    enum class Phase { extractingText, analyzing, classifying, finalizing };

    Phase phase = Phase::extractingText;
    double fractionCompleted = 0;  // 0 ... 1
    std::optional<int> currentPage;
    int pageCount = 0;

    // "Extracting text", or "Extracting text — page N of M"; "Analyzing layout";
    // "Recognizing screenplay elements"; "Finishing up".
    QString localizedDescription() const;

    friend bool operator==(const PDFImportProgress&, const PDFImportProgress&) = default;
};

}  // namespace vivevod
