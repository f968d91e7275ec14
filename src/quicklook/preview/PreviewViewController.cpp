#include "PreviewViewController.h"

#include "PreviewRenderer.h"
#include "QuickLookInput.h"

#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QVBoxLayout>

namespace vivevod {
namespace {

QuickLookError renderFailure() {
    return QuickLookError{QStringLiteral("Could not render preview")};
}

}  // namespace

PreviewViewController::PreviewViewController(QWidget* parent)
    : QWidget(parent), pdfView_(new QPdfView(this)), document_(new QPdfDocument(this)) {
    pdfView_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    pdfView_->setPageMode(QPdfView::PageMode::MultiPage);
    QPalette palette = pdfView_->palette();
    palette.setColor(QPalette::Dark, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    pdfView_->setPalette(palette);
    pdfView_->setBackgroundRole(QPalette::Dark);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pdfView_);
}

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
    if (pdf.isEmpty()) {
        return std::unexpected(renderFailure());
    }
    return pdf;
}

std::expected<void, QuickLookError> PreviewViewController::preparePreviewOfFile(
    const QString& path) {
    const auto pdf = renderPreview(path);
    if (!pdf) {
        return std::unexpected(pdf.error());
    }
    pdfView_->setDocument(nullptr);
    document_->close();
    buffer_.close();
    buffer_.setData(*pdf);
    if (!buffer_.open(QIODevice::ReadOnly)) {
        return std::unexpected(renderFailure());
    }
    document_->load(&buffer_);
    if (document_->status() != QPdfDocument::Status::Ready || document_->pageCount() < 1) {
        return std::unexpected(renderFailure());
    }
    pdfView_->setDocument(document_);
    pdfView_->pageNavigator()->jump(0, QPointF(0, 0));
    return {};
}

}  // namespace vivevod
