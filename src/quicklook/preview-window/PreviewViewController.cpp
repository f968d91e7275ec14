/*
 * Displays a project file as a scrolling PDF in a widget. The constructor sets up the view and the
 * closing shortcuts; preparePreviewOfFile then renders the file to bytes, puts them in the member
 * buffer, loads the document from it and attaches the document to the view. The document reads
 * from the buffer without owning it, so the buffer must stay open and unchanged for as long as the
 * document is loaded.
 */
#include "PreviewViewController.h"

#include "QuickLookPreview.h"

#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QShortcut>
#include <QVBoxLayout>

namespace vivevod {
namespace {

// In pixels, used between pages and as the outer margin, so the ground is equally wide on every
// side of a page.
constexpr int pageGap = 12;

QuickLookError renderFailure() {
    return QuickLookError{QStringLiteral("Could not render preview")};
}

}  // namespace

PreviewViewController::PreviewViewController(QWidget* parent)
    : QWidget(parent), m_pdfView(new QPdfView(this)), m_document(new QPdfDocument(this)) {
    m_pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    // White pages on a light grey ground, a gap between them, so that each page shows where it
    // ends.
    m_pdfView->setPageSpacing(pageGap);
    m_pdfView->setDocumentMargins(QMargins(pageGap, pageGap, pageGap, pageGap));
    QPalette palette = m_pdfView->palette();
    // Both roles get the same grey, so the ground looks the same whichever of them is painted.
    palette.setColor(QPalette::Dark, QColor(0xD6, 0xD6, 0xD6));
    palette.setColor(QPalette::Window, QColor(0xD6, 0xD6, 0xD6));
    m_pdfView->setPalette(palette);
    m_pdfView->setBackgroundRole(QPalette::Dark);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pdfView);
    // The window closes like any document viewer.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Q),
          QKeySequence(Qt::Key_Escape)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

// The buffer is a member and is destroyed before QWidget deletes its children, the document among
// them. Detaching and closing here keeps the document from outliving the data it reads.
PreviewViewController::~PreviewViewController() {
    m_pdfView->setDocument(nullptr);
    m_document->close();
}

std::expected<void, QuickLookError> PreviewViewController::preparePreviewOfFile(
    const QString& path) {
    // Rendering comes before any change to the widget, so a file that fails here leaves the
    // preview already shown in place.
    const auto pdf = QuickLookPreview::renderPreview(path);
    if (!pdf) {
        return std::unexpected(pdf.error());
    }
    // Released in order of use: view, document, buffer. QBuffer refuses setData while open, so it
    // has to be closed first on a second call.
    m_pdfView->setDocument(nullptr);
    m_document->close();
    m_buffer.close();
    m_buffer.setData(*pdf);
    if (!m_buffer.open(QIODevice::ReadOnly)) {
        return std::unexpected(renderFailure());
    }
    m_document->load(&m_buffer);
    // A buffer is random access, so load has finished by now and the status is final. On failure
    // the view stays without a document.
    if (m_document->status() != QPdfDocument::Status::Ready || m_document->pageCount() < 1) {
        return std::unexpected(renderFailure());
    }
    m_pdfView->setDocument(m_document);
    // Page numbers start at 0, and the page count check above ensures that this page exists.
    m_pdfView->pageNavigator()->jump(0, QPointF(0, 0));
    return {};
}

}  // namespace vivevod
