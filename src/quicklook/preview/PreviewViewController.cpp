/*
 * Renders a project file to PDF and displays it in a widget, with both halves in one class. The
 * rendering half, renderPreview, goes from path to PDF bytes and leaves the view and document
 * alone. preparePreviewOfFile calls it, then moves the bytes through the buffer and the document
 * into the view. View, document and buffer form a chain in which each reads from the next, so they
 * are taken apart from the view end and rebuilt from the buffer end.
 */
#include "PreviewViewController.h"

#include "PreviewRenderer.h"
#include "QuickLookInput.h"

#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QShortcut>
#include <QVBoxLayout>

namespace vivevod {
namespace {

constexpr int pageGap = 12;

// Shared by the failures after the file has been read: an empty render, a buffer that does not
// open and a PDF that does not load. Read failures keep their own text.
QuickLookError renderFailure() {
    return QuickLookError{QStringLiteral("Could not render preview")};
}

}  // namespace

// View and document are children of this widget, so Qt deletes them with it. Fitting to width
// makes the zoom follow the window as it is resized.
PreviewViewController::PreviewViewController(QWidget* parent)
    : QWidget(parent), pdfView_(new QPdfView(this)), document_(new QPdfDocument(this)) {
    pdfView_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    pdfView_->setPageMode(QPdfView::PageMode::MultiPage);
    // White pages on a light grey ground, a gap between them, so that each page shows where it
    // ends.
    pdfView_->setPageSpacing(pageGap);
    pdfView_->setDocumentMargins(QMargins(pageGap, pageGap, pageGap, pageGap));
    QPalette palette = pdfView_->palette();
    palette.setColor(QPalette::Dark, QColor(0xD6, 0xD6, 0xD6));
    // Window is set along with Dark so that no part of the ground shows the desktop theme's
    // colour.
    palette.setColor(QPalette::Window, QColor(0xD6, 0xD6, 0xD6));
    pdfView_->setPalette(palette);
    pdfView_->setBackgroundRole(QPalette::Dark);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pdfView_);
    // The window closes like any document viewer.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Q),
          QKeySequence(Qt::Key_Escape)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

// Members go before the QWidget base deletes its children, so the document would briefly outlive
// its buffer; closing it here ends its reading first.
PreviewViewController::~PreviewViewController() {
    pdfView_->setDocument(nullptr);
    document_->close();
}

std::expected<QByteArray, QuickLookError> PreviewViewController::renderPreview(
    const QString& path) {
    const auto bytes = QuickLookInput::readProjectFile(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    QByteArray pdf = PreviewRenderer::renderPDFData(*bytes);
    // An empty array is how the renderer signals that it made no PDF.
    if (pdf.isEmpty()) {
        return std::unexpected(renderFailure());
    }
    return pdf;
}

std::expected<void, QuickLookError> PreviewViewController::preparePreviewOfFile(
    const QString& path) {
    // Nothing shown has changed yet, so an early return keeps the previous preview.
    const auto pdf = renderPreview(path);
    if (!pdf) {
        return std::unexpected(pdf.error());
    }
    // The view must let go of the document before it closes, and the document of the buffer before
    // the bytes are replaced. Swapping the data first would change it under a loaded document.
    pdfView_->setDocument(nullptr);
    document_->close();
    buffer_.close();
    buffer_.setData(*pdf);
    if (!buffer_.open(QIODevice::ReadOnly)) {
        return std::unexpected(renderFailure());
    }
    document_->load(&buffer_);
    // Loading from a random-access buffer completes within the call, so the result can be tested
    // at once. A PDF without pages counts as a failure, which also guarantees the page 0 jumped to
    // below.
    if (document_->status() != QPdfDocument::Status::Ready || document_->pageCount() < 1) {
        return std::unexpected(renderFailure());
    }
    pdfView_->setDocument(document_);
    pdfView_->pageNavigator()->jump(0, QPointF(0, 0));
    return {};
}

}  // namespace vivevod
