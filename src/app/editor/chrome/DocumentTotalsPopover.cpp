/*
 * Shows a document's totals in two small grids and keeps them current while the popover lives.
 * Each value label carries its caption as object name, and that name is the only link between
 * building a row, filling it and reading it back, so a caption must be spelled alike in all three
 * places. The constructor builds the rows, connects the controller's signals and then calls
 * refresh(), which rereads every total whichever signal came.
 */
#include "editor/chrome/DocumentTotalsPopover.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/ScreenTimeEstimate.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>

namespace vivevod {

namespace {

QString grouped(qint64 value) {
    return QLocale().toString(value);
}

// Dims the text through the alpha of the palette's own text colour, so the caption still suits a
// light or a dark theme.
QLabel* captionLabel(const QString& text, double opacity, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    QPalette palette = label->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(float(opacity));
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel* valueLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed font may come with its own size, so the size is taken from the application font to
    // match the captions.
    font.setPointSizeF(QFont().pointSizeF() * 0.9);
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

void addRow(QGridLayout* grid, const QString& label, QWidget* parent) {
    // rowCount() is one past the last row, so each call appends, also below a divider.
    const int row = grid->rowCount();
    grid->addWidget(captionLabel(label, 0.6, parent), row, 0);
    QLabel* value = valueLabel(parent);
    value->setObjectName(label);
    grid->addWidget(value, row, 1);
}

void setValue(QWidget* parent, const QString& label, const QString& text) {
    if (auto* value = parent->findChild<QLabel*>(label)) {
        value->setText(text);
    }
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

}  // namespace

DocumentTotalsPopover::DocumentTotalsPopover(EditorController* controller, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_controller(controller) {
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(200);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(captionLabel(QStringLiteral("Document"), 0.6, this));
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(18);
    m_grid->setVerticalSpacing(5);
    for (const char* label : {"Words", "Scenes", "Pages", "Characters"}) {
        addRow(m_grid, QString::fromLatin1(label), this);
    }
    m_grid->addWidget(divider(this), m_grid->rowCount(), 0, 1, 2);
    addRow(m_grid, QStringLiteral("Est. runtime"), this);
    column->addLayout(m_grid);
    column->addWidget(
        captionLabel(QStringLiteral("One page \u2248 one minute of screen time."), 0.35, this));

    // The section is a widget of its own so that refresh() can hide divider, captions and values
    // together.
    m_authorship = new QWidget(this);
    auto* authorship = new QVBoxLayout(m_authorship);
    authorship->setContentsMargins(0, 0, 0, 0);
    authorship->setSpacing(8);
    authorship->addWidget(divider(m_authorship));
    authorship->addWidget(captionLabel(QStringLiteral("Authorship"), 0.6, m_authorship));
    m_authorshipGrid = new QGridLayout;
    m_authorshipGrid->setHorizontalSpacing(18);
    m_authorshipGrid->setVerticalSpacing(5);
    addRow(m_authorshipGrid, QStringLiteral("Mine"), m_authorship);
    addRow(m_authorshipGrid, QStringLiteral("AI"), m_authorship);
    authorship->addLayout(m_authorshipGrid);
    authorship->addWidget(
        captionLabel(QStringLiteral("Characters, excluding line breaks."), 0.35, m_authorship));
    column->addWidget(m_authorship);

    if (controller) {
        // The list needs a single pointer type, so a signal with other parameters needs a connect
        // of its own.
        for (const auto signal :
             {&EditorController::wordCountChanged, &EditorController::sceneCountChanged,
              &EditorController::pageCountChanged, &EditorController::characterCountChanged,
              &EditorController::documentPagesChanged, &EditorController::authorshipStatsChanged}) {
            connect(controller, signal, this, [this] { refresh(); });
        }
    }
    refresh();
}

// For 12 pages and a length of 11.6 the gap is 0.4 and the text is "12 (11.6)"; for 11.97 the gap
// is 0.03 and it stays "12". A length of zero also gives the count alone.
QString DocumentTotalsPopover::pagesValue(qint64 pageCount, double documentPages) {
    QString text = grouped(pageCount);
    if (documentPages > 0 && std::abs(documentPages - double(pageCount)) >= 0.05) {
        text += QString::asprintf(" (%.1f)", documentPages);
    }
    return text;
}

// With 870 mine and 130 by the assistant, the total is 1000 and a count of 870 gives "870 (87%)".
// Shares are rounded separately: 1 and 199 give 1% and 100%. An empty total gives 0% instead of
// dividing by zero.
QString DocumentTotalsPopover::authorshipValue(qint64 count, qint64 mine, qint64 ai) {
    const qint64 total = mine + ai;
    const long long percent = total > 0 ? std::llround(100.0 * double(count) / double(total)) : 0;
    return grouped(count) + QStringLiteral(" (") + QString::number(percent) + QStringLiteral("%)");
}

QString DocumentTotalsPopover::value(const QString& label) const {
    const auto* value = findChild<QLabel*>(label);
    // isVisibleTo() asks only about hidden widgets below the popover, so values can be read before
    // the popover itself is shown, while a hidden authorship section reads as empty.
    return value && value->isVisibleTo(this) ? value->text() : QString();
}

void DocumentTotalsPopover::refresh() {
    if (!m_controller) {
        return;
    }
    const EditorController& c = *m_controller;
    setValue(this, QStringLiteral("Words"), grouped(c.wordCount()));
    setValue(this, QStringLiteral("Scenes"), grouped(c.sceneCount()));
    setValue(this, QStringLiteral("Pages"), pagesValue(c.pageCount(), c.documentPages()));
    setValue(this, QStringLiteral("Characters"), grouped(c.characterCount()));
    // The runtime comes from the fractional length, not from the page count shown above it.
    setValue(this, QStringLiteral("Est. runtime"),
             ScreenTimeEstimate::format(ScreenTimeEstimate::seconds(c.documentPages())));
    const AuthorshipStats stats = c.authorshipStats();
    m_authorship->setVisible(stats.ai > 0);
    setValue(m_authorship, QStringLiteral("Mine"),
             authorshipValue(stats.mine, stats.mine, stats.ai));
    setValue(m_authorship, QStringLiteral("AI"), authorshipValue(stats.ai, stats.mine, stats.ai));
}

}  // namespace vivevod
