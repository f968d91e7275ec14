/*
 * Builds a window-modal dialog that takes a page number and scrolls the editor to that page. One
 * check, validPageNumber(), decides both whether the Go button is enabled and whether go() acts,
 * so Return in the field obeys the same rule as a click. refresh() runs after each edit and on the
 * controller's page signals, so the position label and the button follow the document while the
 * sheet is open.
 */
#include "find/GoToPageSheet.h"

#include "editor/engine/EditorController.h"
#include "editor/view/EditorNavigator.h"
#include "text/ScreenplayText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vivevod {

GoToPageSheet::GoToPageSheet(EditorController& controller, const EditorViewParts& host,
                             QWidget* parent)
    : QDialog(parent), m_controller(controller), m_host(host) {
    setObjectName(QStringLiteral("goToPageSheet"));
    setWindowTitle(QStringLiteral("Go to Page"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(360);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(18, 18, 18, 18);
    root->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Go to Page"), this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    m_position = new QLabel(this);
    header->addWidget(m_position);
    root->addLayout(header);

    auto* entry = new QHBoxLayout;
    m_page = new QLineEdit(this);
    m_page->setPlaceholderText(QStringLiteral("Page number"));
    m_page->setAccessibleName(QStringLiteral("Page number"));
    entry->addWidget(m_page, 1);
    m_go = new QPushButton(QStringLiteral("Go"), this);
    // With auto-default off on both buttons, Return in the field does not also press one of them;
    // it reaches go() through returnPressed.
    m_go->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    entry->addWidget(m_go);
    entry->addWidget(cancel);
    root->addLayout(entry);

    connect(m_page, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_page, &QLineEdit::returnPressed, this, [this] { go(); });
    connect(m_go, &QPushButton::clicked, this, [this] { go(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The page count can change under a typed number and make it valid or invalid without an edit.
    for (auto signal :
         {&EditorController::pageCountChanged, &EditorController::currentPageChanged}) {
        connect(&m_controller, signal, this, [this] { refresh(); });
    }
    refresh();
    m_page->setFocus();
}

std::optional<qint64> GoToPageSheet::validPageNumber() const {
    const QString trimmed = text::trimmedSpacesAndTabs(m_page->text());
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> number = text::parseDecimalInteger(trimmed);
    // With 12 pages, "0" and "13" give none and " 12 " gives 12; with a count of 0 no number
    // passes.
    if (!number || *number < 1 || *number > m_controller.pageCount()) {
        return std::nullopt;
    }
    return qint64(*number);
}

void GoToPageSheet::refresh() {
    m_position->setText(
        QStringLiteral("%1 of %2").arg(m_controller.currentPage()).arg(m_controller.pageCount()));
    m_go->setEnabled(validPageNumber().has_value());
}

void GoToPageSheet::go() {
    // Checked again because Return gets here even while the button is disabled.
    const std::optional<qint64> page = validPageNumber();
    if (!page) {
        return;
    }
    const qsizetype number = qsizetype(*page);
    // The editor may have gone since the sheet was built, so the navigator is touched only while
    // the parts are live.
    if (m_host.isLive()) {
        m_host.navigator->revealPage(number);
    }
    accept();
}

}  // namespace vivevod
