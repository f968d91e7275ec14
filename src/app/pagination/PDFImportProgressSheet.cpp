/*
 * Holds one import's progress, the wording for each phase and the sheet that displays them. A
 * report enters through setProgress, whose signal carries no value: the sheet reads the model
 * again and refills its title, status and bar. The sheet holds the model through a QPointer, so a
 * model that is gone reads as an empty name with no progress. Cancelling runs the other way, from
 * the button to onCancel.
 */
#include "pagination/PDFImportProgressSheet.h"

#include "pagination/PDFImportModel.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace vivevod {

QString PDFImportProgress::localizedDescription() const {
    switch (phase) {
        case Phase::extractingText:
            if (!currentPage) {
                return QObject::tr("Extracting text");
            }
            return QObject::tr("Extracting text \u2014 page %1 of %2")
                .arg(*currentPage)
                .arg(pageCount);
        case Phase::analyzing:
            return QObject::tr("Analyzing layout");
        case Phase::classifying:
            return QObject::tr("Recognizing screenplay elements");
        case Phase::finalizing:
            return QObject::tr("Finishing up");
    }
    return QString();
}

PDFImportModel::PDFImportModel(QString filename, QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_filename(std::move(filename)) {}

void PDFImportModel::setProgress(const std::optional<PDFImportProgress>& progress) {
    // An equal report stops here, so listeners hear only of real changes; going back to no
    // progress counts as one.
    if (progress == m_progress) {
        return;
    }
    m_progress = progress;
    emit progressChanged();
}

PDFImportProgressSheet::PDFImportProgressSheet(PDFImportModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setFixedWidth(360);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new QLabel(this);
    m_title->setWordWrap(true);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_status = new QLabel(this);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    m_status->setWordWrap(false);
    texts->addWidget(m_title);
    texts->addWidget(m_status);
    outer->addLayout(texts);
    m_bar = new QProgressBar(this);
    // The bar counts thousandths, so update() must scale the fraction by the same 1000.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    outer->addWidget(m_bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(m_cancel);
    outer->addLayout(buttons);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Looked up at each click, so onCancel may be set after construction; calling an empty
        // std::function would throw.
        if (onCancel) {
            onCancel();
        }
    });
    if (m_model) {
        connect(m_model, &PDFImportModel::progressChanged, this, [this] { update(); });
    }
    update();
}

// Hides QWidget::update(): inside this class a plain update() refills the contents.
void PDFImportProgressSheet::update() {
    const QString filename = m_model ? m_model->filename() : QString();
    m_title->setText(tr("Importing %1").arg(filename));
    const auto& progress = m_model ? m_model->progress() : std::optional<PDFImportProgress>();
    m_statusText = progress ? progress->localizedDescription() : tr("Reading PDF\u2026");
    elideStatus();
    const double fraction = progress ? std::clamp(progress->fractionCompleted, 0.0, 1.0) : 0.0;
    // Adding a half rounds to the nearest step: 0.3336 gives 334.1, cut to 334.
    m_bar->setValue(int(fraction * 1000 + 0.5));
}

void PDFImportProgressSheet::elideStatus() {
    // Eliding starts from the full text each time, so widening the sheet brings back what was cut.
    const int width = std::max(1, m_status->width());
    m_status->setText(m_status->fontMetrics().elidedText(m_statusText, Qt::ElideMiddle, width));
}

void PDFImportProgressSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideStatus();
}

void PDFImportProgressSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Going through the button means a disabled Cancel ignores Escape too.
        m_cancel->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace vivevod
