#pragma once

#include "QuickLookError.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QWidget>

#include <expected>

class QPdfDocument;
class QPdfView;

namespace vivevod {

// The preview window of a project file: the preview renderer's PDF of the file in a PDF view
// that fits the page width and scrolls through the pages on white.
class PreviewViewController : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewViewController(QWidget* parent = nullptr);
    ~PreviewViewController() override;

    QPdfView* pdfView() const { return m_pdfView; }
    QPdfDocument* document() const { return m_document; }

    // Reads the file, renders it and shows the PDF at its first page. A file that is not a
    // readable project file still previews (the placeholder page); an error comes only when the
    // file cannot be read or no PDF could be produced ("Could not render preview").
    std::expected<void, QuickLookError> preparePreviewOfFile(const QString& path);

  private:
    QPdfView* m_pdfView;
    QPdfDocument* m_document;
    QBuffer m_buffer;
};

}  // namespace vivevod
