/*
 * Shows the scene headings of the controller's outline as a list narrowed by a query, and scrolls
 * the editor to the chosen one. The selection is kept as an entry's id, not as a row, since typing
 * and outline changes rebuild the list and shift its rows. Both run through rebuildList(), which
 * ends in setSelectedID() to put the highlight back. Clicks in the list and arrow keys in the
 * query field change the same id, and m_rebuilding keeps the list's own signals from answering
 * changes made by the code.
 */
#include "find/GoToSceneSheet.h"

#include "editor/engine/EditorController.h"
#include "editor/view/EditorNavigator.h"
#include "text/ScreenplayText.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vivevod {

GoToSceneSheet::GoToSceneSheet(EditorController& controller, const EditorViewParts& host,
                               QWidget* parent)
    : QDialog(parent), m_controller(controller), m_host(host) {
    setObjectName(QStringLiteral("goToSceneSheet"));
    setWindowTitle(QStringLiteral("Go to Scene"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 420);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* search = new QWidget(this);
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(14, 10, 14, 10);
    searchRow->setSpacing(8);
    auto* magnifier = new QLabel(QStringLiteral("\U0001F50D\uFE0E"), search);
    // Pictures and fields read as words: the placeholder only describes a field.
    magnifier->setAccessibleName(QStringLiteral("Search"));
    searchRow->addWidget(magnifier);
    m_query = new QLineEdit(search);
    m_query->setPlaceholderText(QStringLiteral("Find a scene"));
    m_query->setAccessibleName(QStringLiteral("Find a scene"));
    m_query->setFrame(false);
    searchRow->addWidget(m_query, 1);
    root->addWidget(search);

    m_list = new QListWidget(this);
    m_list->setMinimumHeight(280);
    // The list takes no focus, so the keys stay in the query field; eventFilter() passes Up and
    // Down on from there.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_list->setFont(mono);
    root->addWidget(m_list, 1);

    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 10, 14, 10);
    m_count = new QLabel(footer);
    footerRow->addWidget(m_count);
    footerRow->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), footer);
    cancel->setAutoDefault(false);
    m_go = new QPushButton(QStringLiteral("Go"), footer);
    m_go->setAutoDefault(false);
    footerRow->addWidget(cancel);
    footerRow->addWidget(m_go);
    root->addWidget(footer);

    connect(m_query, &QLineEdit::textChanged, this, [this] { queryChanged(); });
    connect(m_query, &QLineEdit::returnPressed, this, [this] { goToSelected(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_go, &QPushButton::clicked, this, [this] { goToSelected(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row changes made by the code arrive here too, and the row is -1 when the list has no
        // current item; neither is a choice by the user.
        if (m_rebuilding || row < 0) {
            return;
        }
        setSelectedID(m_list->item(row)->data(Qt::UserRole).toUuid());
    });
    // An outline change keeps the selected id, unlike an edit of the query, which goes back to the
    // first match.
    connect(&m_controller, &EditorController::outlineChanged, this, [this] { rebuildList(); });
    m_query->installEventFilter(this);
    queryChanged();
    m_query->setFocus();
}

std::vector<GoToSceneSheet::SceneRow> GoToSceneSheet::allRows() const {
    std::vector<SceneRow> rows;
    for (const OutlineEntry& entry : m_controller.outline()) {
        if (entry.kind != OutlineEntry::Kind::sceneHeading) {
            continue;
        }
        // The size before the push is the number of headings so far, so the third heading gets 3
        // even with other outline entries between them.
        rows.push_back(SceneRow{entry.id, qsizetype(rows.size()) + 1, entry.text,
                                qsizetype(entry.paragraphLocation)});
    }
    return rows;
}

std::vector<GoToSceneSheet::SceneRow> GoToSceneSheet::filteredRows() const {
    const QString q = text::lowerCased(text::trimmedSpacesAndTabs(m_query->text()));
    std::vector<SceneRow> rows = allRows();
    if (q.isEmpty()) {
        return rows;
    }
    // The number is matched as text: "1" keeps scenes 1, 10 and 21, and also headings with a 1 in
    // them. Ordinals were given before the filter, so a scene keeps its number in a narrowed list.
    std::erase_if(rows, [&q](const SceneRow& row) {
        return !text::lowerCased(row.text).contains(q) && !QString::number(row.ordinal).contains(q);
    });
    return rows;
}

void GoToSceneSheet::queryChanged() {
    const std::vector<SceneRow> rows = filteredRows();
    // Set directly, as the list still shows the old rows here; rebuildList() applies it at its
    // end.
    m_selectedID = rows.empty() ? std::nullopt : std::optional<QUuid>(rows.front().entryID);
    rebuildList();
}

void GoToSceneSheet::rebuildList() {
    // Clearing and filling can move the current row, and the row handler would then overwrite
    // m_selectedID halfway through.
    m_rebuilding = true;
    const std::vector<SceneRow> rows = filteredRows();
    m_list->clear();
    for (const SceneRow& row : rows) {
        auto* item =
            new QListWidgetItem(QStringLiteral("%1  %2").arg(row.ordinal, 3).arg(row.text), m_list);
        item->setData(Qt::UserRole, row.entryID);
    }
    const qsizetype n = qsizetype(rows.size());
    m_count->setText(QStringLiteral("%1 scene%2").arg(n).arg(n == 1 ? "" : "s"));
    m_rebuilding = false;
    // Has to come after the flag is cleared: setSelectedID() returns early while it is set and
    // would leave no row highlighted.
    setSelectedID(m_selectedID);
}

// An id that is not listed clears the highlight but stays stored, so its heading is highlighted
// again if a later rebuild lists it.
void GoToSceneSheet::setSelectedID(std::optional<QUuid> id) {
    m_selectedID = id;
    m_go->setEnabled(id.has_value());
    if (m_rebuilding) {
        return;
    }
    // setCurrentRow() emits currentRowChanged, whose handler would call back into this method.
    m_rebuilding = true;
    int selectedRow = -1;
    for (int i = 0; i < m_list->count(); ++i) {
        if (id && m_list->item(i)->data(Qt::UserRole).toUuid() == *id) {
            selectedRow = i;
            break;
        }
    }
    m_list->setCurrentRow(selectedRow);
    if (selectedRow >= 0) {
        m_list->scrollToItem(m_list->item(selectedRow), QAbstractItemView::PositionAtCenter);
    }
    m_rebuilding = false;
}

void GoToSceneSheet::moveSelection(int by) {
    const std::vector<SceneRow> rows = filteredRows();
    if (rows.empty()) {
        return;
    }
    const auto current = std::find_if(rows.begin(), rows.end(), [this](const SceneRow& row) {
        return m_selectedID && row.entryID == *m_selectedID;
    });
    qsizetype index = 0;
    if (current == rows.end()) {
        // With no listed selection, Up starts at the last row and Down at the first.
        index = by < 0 ? qsizetype(rows.size()) - 1 : 0;
    } else {
        // Clamping stops at the ends: with five rows and index 4 selected, Down gives 5, which is
        // held to 4.
        index = std::clamp<qsizetype>(qsizetype(current - rows.begin()) + by, 0,
                                      qsizetype(rows.size()) - 1);
    }
    setSelectedID(rows[std::size_t(index)].entryID);
}

void GoToSceneSheet::goToSelected() {
    const std::vector<SceneRow> rows = filteredRows();
    std::optional<QUuid> target = m_selectedID;
    if (!target && !rows.empty()) {
        target = rows.front().entryID;
    }
    if (!target) {
        return;
    }
    // The list items hold only the id, so the paragraph is taken from freshly computed rows and
    // follows the outline as it is now. An id the filter no longer lists leaves the sheet open.
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&target](const SceneRow& r) { return r.entryID == *target; });
    if (row == rows.end()) {
        return;
    }
    if (m_host.isLive()) {
        m_host.navigator->revealParagraphAtTop(row->paragraphLocation);
    }
    accept();
}

bool GoToSceneSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_query && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            moveSelection(key == Qt::Key_Down ? 1 : -1);
            // Returning true keeps the arrow keys from the line edit itself.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace vivevod
