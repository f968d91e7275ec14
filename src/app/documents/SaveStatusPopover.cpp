/*
 * Shows a document's saved versions as a list and offers to restore one, compress the history or
 * reveal its folder. Showing the popover calls reload(), which starts a coroutine that lists the
 * versions off the GUI thread, fills the rows, then finds out which version matches the file and
 * marks it. Rows are built a few per event loop turn, and the row at an index always stands for
 * the entry at that index. A confirmation is another page of the same stack: setters change the
 * state, and updateSheets() makes the pages follow it. A reading's number and cancel flag keep a
 * replaced reading from touching newer state.
 */
#include "documents/SaveStatusPopover.h"

#include "documents/DocumentStyle.h"
#include "documents/DocumentSymbols.h"
#include "documents/FileManagerReveal.h"
#include "platform/OffThread.h"
#include "renderkit/widgets/ThemeStore.h"
#include "windowing/AccessibleRole.h"
#include "windowing/GlassBackground.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace vivevod {

namespace {

// Messages below warning level in this category are off unless logging rules turn them on.
Q_LOGGING_CATEGORY(lcHistory, "ziri.roredodaz.vivevod.documents.history", QtWarningMsg)

using DocumentStyle::TextStyle;

// The width of the list page; each confirmation has its own width below, and updateSheets()
// resizes the popover to whichever page is shown.
constexpr int kWidth = 360;
constexpr int kRestoreSheetWidth = 420;
constexpr int kCompressSheetWidth = 460;

const Theme& themeOf(ThemeStore* store) {
    return store->current();
}

QColor secondary(const Theme& theme) {
    return DocumentStyle::at(theme.chromeText, 0.6);
}

QColor tertiary(const Theme& theme) {
    return DocumentStyle::at(theme.chromeText, 0.42);
}

// The colour of a row's symbol; the restore confirmation uses the same one, so that a version
// looks alike in both places.
QColor kindColor(VersionEntry::Kind kind, const Theme& theme) {
    switch (kind) {
        case VersionEntry::Kind::manual:
            return theme.statusSuccess;
        case VersionEntry::Kind::autosave:
            return secondary(theme);
        case VersionEntry::Kind::beforeRestore:
            return theme.accent;
    }
    // Reached only by a value outside the enumerators, which is drawn like an autosave.
    return secondary(theme);
}

// A borderless button with a symbol and an optional text; the pointing hand over it.
QToolButton* plainButton(const QString& text, const QString& symbol, const QColor& color,
                         int symbolSize, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(DocumentSymbols::icon(symbol, color, symbolSize));
    button->setIconSize(QSize(symbolSize, symbolSize));
    if (!text.isEmpty()) {
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setFont(DocumentStyle::font(TextStyle::caption));
    }
    // The style sheet colours only the text, so the icon above is drawn in the colour beforehand.
    // A disabled button's text gets the same colour at 0.45.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; "
                                         "padding: 1px; %1 } QToolButton:disabled { %2 }")
                              .arg(DocumentStyle::cssColor(color),
                                   DocumentStyle::cssColor(DocumentStyle::at(color, 0.45))));
    return button;
}

QLabel* symbolLabel(const QString& symbol, const QColor& color, int size, int frameWidth,
                    QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(DocumentSymbols::pixmap(symbol, color, size));
    label->setFixedWidth(frameWidth);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QFrame* divider(const Theme& theme, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // HexArgb keeps the alpha part in the colour's name; the plain name() would drop it and draw
    // the line at full strength.
    line->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(DocumentStyle::at(theme.chromeText, 0.12).name(QColor::HexArgb)));
    return line;
}

// A rounded fill behind a row or a badge; a row that has the keyboard's focus is outlined in
// `ring`.
class RoundedFill : public QWidget {
  public:
    // A negative radius means half the height, which gives a pill at any size. Without a valid
    // `ring` the widget draws no focus outline, which is what the badge and the details box rely
    // on.
    RoundedFill(QColor fill, double radius, QWidget* parent, QColor ring = QColor())
        : QWidget(parent), m_fill(fill), m_ring(ring), m_radius(radius) {}

    void setFill(QColor fill) {
        m_fill = fill;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The outline depends on the focus at the time of painting, so a transparent row still has
        // something to draw while it holds the keys.
        const bool ringed = hasFocus() && m_ring.isValid();
        if (m_fill.alpha() == 0 && !ringed) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(ringed ? QPen(m_ring, 2) : QPen(Qt::NoPen));
        painter.setBrush(m_fill);
        const double radius = m_radius < 0 ? height() / 2.0 : m_radius;
        // The outline's pen is 2 wide and centred on the path, so the path is moved in by 1 on
        // each side; otherwise the outer half of the line would be clipped at the widget's edge.
        const QRectF area = ringed ? QRectF(rect()).adjusted(1, 1, -1, -1) : QRectF(rect());
        painter.drawRoundedRect(area, radius, radius);
    }

  private:
    QColor m_fill;
    QColor m_ring;
    double m_radius;
};

// The "Current" badge at the end of the current version's row.
QWidget* currentBadge(const Theme& theme, QWidget* row) {
    auto* badge = new RoundedFill(theme.accent, -1, row);
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(6, 2, 6, 2);
    auto* text = DocumentStyle::label(QStringLiteral("Current"), TextStyle::caption2,
                                      theme.paperBackground, false, QFont::Normal, badge);
    text->setObjectName(QStringLiteral("currentBadge"));
    badgeLayout->addWidget(text);
    return badge;
}

// What the worker found in the versions folder.
struct Listing {
    // Both values come from one call on the worker, so they reach the popover together. When a
    // link was left alone, rebuildList() shows its message in place of any rows.
    std::vector<VersionEntry> entries;
    std::optional<QString> leftAloneLink;
};

// Makes a confirmation's button. The prominent one is the default button and takes the theme's
// accent colour; the other keeps the platform's look.
QPushButton* sheetButton(const QString& text, bool prominent, const Theme& theme, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    if (prominent) {
        button->setDefault(true);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                           "border-radius: 5px; padding: 4px 14px; }")
                .arg(QColor(theme.accent).name(), QColor(theme.paperBackground).name()));
    }
    return button;
}

}  // namespace

// Builds the page but reads nothing from disk: the first reading starts when the popover is shown.
// A null themeStore stands for the shared one.
SaveStatusPopover::SaveStatusPopover(std::optional<QString> documentURL,
                                     LiveDataProvider liveDataProvider,
                                     ReloadFromDisk reloadFromDisk, QWidget* parent,
                                     ThemeStore* themeStore)
    : QWidget(parent),
      m_documentURL(std::move(documentURL)),
      m_liveDataProvider(std::move(liveDataProvider)),
      m_reloadFromDisk(std::move(reloadFromDisk)),
      m_themeStore(themeStore ? themeStore : &ThemeStore::shared()) {
    setObjectName(QStringLiteral("saveStatusPopover"));
    // A zero interval fires once the events already waiting are handled, so a long history is
    // built in batches with input and painting in between. Each timeout asks for rowsPerTurn rows
    // more than there are, and buildRows() starts the timer again while some are left.
    m_rowFill.setSingleShot(true);
    m_rowFill.setInterval(0);
    connect(&m_rowFill, &QTimer::timeout, this,
            [this] { buildRows(int(m_rows.size()) + rowsPerTurn); });
    AccessibleRole::set(this, QAccessible::Dialog);
    setAccessibleName(QStringLiteral("Save History"));
    // The pages must exist before the theme signal is connected, as applyTheme() uses the glass
    // and the stack that build() makes.
    build();
    connect(m_themeStore, &ThemeStore::currentChanged, this, [this] { applyTheme(); });
}

SaveStatusPopover::~SaveStatusPopover() {
    // The reading in progress stops at its next version, and what it would bring back is
    // dropped: its run ends here.
    if (m_cancelListing) {
        m_cancelListing->store(true);
    }
    m_runs.end();
}

// ---- texts

QString SaveStatusPopover::relativeTime(const QDateTime& date, const QDateTime& now) {
    const double x = double(date.msecsTo(now)) / 1000.0;
    if (x < 5) {
        return QStringLiteral("just now");
    }
    if (x < 60) {
        return QString::number(std::int64_t(x)) + QStringLiteral("s ago");
    }
    if (x < 3600) {
        return QString::number(std::int64_t(x / 60)) + QStringLiteral("m ago");
    }
    if (x < 86400) {
        return QString::number(std::int64_t(x / 3600)) + QStringLiteral("h ago");
    }
    return QString::number(std::int64_t(x / 86400)) + QStringLiteral("d ago");
}

// Units are steps of 1024, with one decimal from a kilobyte up: 1023 is "1023 B", 1536 is "1.5 KB"
// and 1572864 is "1.5 MB". Megabytes are the largest unit, so bigger sizes just get a larger
// number.
QString SaveStatusPopover::formatBytes(std::int64_t bytes) {
    const double k = double(bytes) / 1024.0;
    if (k < 1) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    if (k < 1024) {
        return QString::asprintf("%.1f KB", k);
    }
    return QString::asprintf("%.1f MB", k / 1024.0);
}

QString SaveStatusPopover::countText(std::size_t count) {
    if (count == 0) {
        return QStringLiteral("No history");
    }
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" version") : QStringLiteral(" versions"));
}

// The text is used in the row, in its spoken name and in the confirmation. A value outside the
// enumerators gives an empty text.
QString SaveStatusPopover::kindLabel(VersionEntry::Kind kind) {
    switch (kind) {
        case VersionEntry::Kind::manual:
            return QStringLiteral("Manual save");
        case VersionEntry::Kind::autosave:
            return QStringLiteral("Autosave");
        case VersionEntry::Kind::beforeRestore:
            return QStringLiteral("Before restore");
    }
    return {};
}

QString SaveStatusPopover::kindSymbol(VersionEntry::Kind kind) {
    switch (kind) {
        case VersionEntry::Kind::manual:
            return QStringLiteral("tray.and.arrow.down.fill");
        case VersionEntry::Kind::autosave:
            return QStringLiteral("clock");
        case VersionEntry::Kind::beforeRestore:
            return QStringLiteral("arrow.uturn.backward");
    }
    return {};
}

// ---- building

void SaveStatusPopover::build() {
    m_glass = new GlassBackground(12, std::nullopt, this);
    // The glass is a sibling of the pages and not in the layout, so it is put at the bottom of the
    // stacking order here and given its size in resizeEvent().
    m_glass->lower();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    m_pages->setAttribute(Qt::WA_TranslucentBackground);
    outer->addWidget(m_pages);
    applyTheme();
}

// Colours are set into the widgets as they are made, so a new theme means a new list page. build()
// also calls this to make the first one. The entries, the current version and any error live in
// members, so the new page is filled from them without reading the disk.
void SaveStatusPopover::applyTheme() {
    const Theme& theme = themeOf(m_themeStore);
    m_glass->setTint(DocumentStyle::at(theme.panelBackground, 0.7));
    // Rebuild the main page in the theme's colours, keeping the state.
    if (m_main) {
        m_pages->removeWidget(m_main);
        m_main->deleteLater();
        // The rows are children of the page that is about to be deleted, so the list must not keep
        // pointers to them.
        m_rows.clear();
    }
    m_main = new QWidget;
    m_main->setObjectName(QStringLiteral("saveHistoryMain"));
    auto* column = new QVBoxLayout(m_main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(m_main);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 10, 14, 10);
    headerRow->addWidget(
        symbolLabel(QStringLiteral("clock.arrow.circlepath"), secondary(theme), 14, 16, header));
    headerRow->addWidget(DocumentStyle::label(QStringLiteral("Save History"), TextStyle::headline,
                                              theme.chromeText, false, QFont::DemiBold, header));
    headerRow->addStretch(1);
    m_count = DocumentStyle::label(countText(m_entries.size()), TextStyle::caption,
                                   secondary(theme), false, QFont::Normal, header);
    m_count->setObjectName(QStringLiteral("versionCount"));
    headerRow->addWidget(m_count);
    column->addWidget(header);
    column->addWidget(divider(theme, m_main));

    m_listArea = new QWidget(m_main);
    m_listLayout = new QVBoxLayout(m_listArea);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    column->addWidget(m_listArea, 1);

    // Made empty and hidden; rebuildList() puts the text of m_restoreError in and shows it. The
    // error therefore outlives a rebuild of the page.
    m_error = DocumentStyle::label(QString(), TextStyle::caption, theme.statusError, true,
                                   QFont::Normal, m_main);
    m_error->setObjectName(QStringLiteral("restoreError"));
    m_error->setContentsMargins(14, 4, 14, 4);
    m_error->setVisible(false);
    column->addWidget(m_error);
    column->addWidget(divider(theme, m_main));

    auto* footer = new QWidget(m_main);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 8, 14, 8);
    footerRow->setSpacing(12);
    m_compress =
        plainButton(QStringLiteral("Compress"), QStringLiteral("rectangle.compress.vertical"),
                    secondary(theme), 12, footer);
    m_compress->setToolTip(QStringLiteral("Keep only the most recent snapshot"));
    connect(m_compress, &QToolButton::clicked, this, [this] { setCompressVisible(true); });
    footerRow->addWidget(m_compress);
    footerRow->addStretch(1);
    m_reveal = plainButton(QStringLiteral("Show in File Manager"), QStringLiteral("folder"),
                           secondary(theme), 12, footer);
    m_reveal->setToolTip(QStringLiteral("Open the backups folder"));
    connect(m_reveal, &QToolButton::clicked, this, [this] { revealVersionsFolder(); });
    footerRow->addWidget(m_reveal);
    column->addWidget(footer);

    m_main->setFixedWidth(kWidth);
    // The height may vary between these bounds; a history that needs more room scrolls inside the
    // list area.
    m_main->setMinimumHeight(240);
    m_main->setMaximumHeight(480);
    // Index 0 puts the new page where the old one was. A confirmation that is open stays the
    // current page, as the stack moves its index along.
    m_pages->insertWidget(0, m_main);
    rebuildList();
    updateSheets();
}

// Builds the widget for one version: an outer holder that is the list item for accessibility, and
// inside it the "versionRow" that takes the focus and the keys. The object names matter, since
// markCurrent(), focusRow(), restoreButton() and eventFilter() find the parts by them.
QWidget* SaveStatusPopover::makeRow(const VersionEntry& entry, bool current, int index) {
    const Theme& theme = themeOf(m_themeStore);
    // The age is worked out once, when the row is made, and stays as it is until the list is
    // rebuilt.
    const QString ageText = relativeTime(entry.timestamp, QDateTime::currentDateTimeUtc());
    auto* holder = new QWidget;
    // One line for a screen reader: what the version is, when, how big, whether it is current.
    const QString spoken = kindLabel(entry.kind) + QStringLiteral(", ") + ageText +
                           QStringLiteral(", ") + formatBytes(entry.bytes);
    AccessibleRole::set(holder, QAccessible::ListItem);
    holder->setAccessibleName(spoken + (current ? QStringLiteral(", current version") : QString()));
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(6, 0, 6, 0);
    auto* row =
        new RoundedFill(current ? DocumentStyle::at(theme.accent, 0.12) : QColor(Qt::transparent),
                        6, holder, theme.accent);
    row->setObjectName(QStringLiteral("versionRow"));
    // The keys walk the rows (eventFilter()); Tab passes through them to the row's button.
    row->setFocusPolicy(Qt::StrongFocus);
    // The row holds the keys, so it reads as its list item does.
    row->setAccessibleName(holder->accessibleName());
    row->installEventFilter(this);
    holderLayout->addWidget(row);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    layout->addWidget(
        symbolLabel(kindSymbol(entry.kind), kindColor(entry.kind, theme), 12, 16, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* age = new QLabel(ageText, row);
    age->setObjectName(QStringLiteral("versionAge"));
    age->setFont(DocumentStyle::systemFont(12, QFont::Medium));
    age->setStyleSheet(DocumentStyle::cssColor(theme.chromeText));
    texts->addWidget(age);
    auto* detail = DocumentStyle::label(
        kindLabel(entry.kind) + QStringLiteral(" \u00B7 ") + formatBytes(entry.bytes),
        TextStyle::caption2, tertiary(theme), false, QFont::Normal, row);
    detail->setObjectName(QStringLiteral("versionDetail"));
    texts->addWidget(detail);
    layout->addLayout(texts);
    layout->addStretch(1);
    // The current version gets a badge instead of a restore button. restoreButton() then finds
    // nothing in the row, and that is how the keys know there is nothing to restore.
    if (current) {
        layout->addWidget(currentBadge(theme, row));
    } else {
        auto* restore = plainButton(QString(), QStringLiteral("arrow.uturn.backward.circle"),
                                    secondary(theme), 15, row);
        restore->setObjectName(QStringLiteral("restoreButton"));
        restore->setToolTip(QStringLiteral("Restore this version"));
        restore->setAccessibleName(QStringLiteral("Restore ") + spoken);
        // The entry is captured by value, because m_entries may be replaced while the row still
        // exists. The index is kept so that the focus can return to this row when the confirmation
        // closes.
        connect(restore, &QToolButton::clicked, this, [this, entry, index] {
            m_keyRow = index;
            // Until the reading tells which version is current, this one may be: the
            // confirmation waits for it.
            if (m_reading) {
                // A second click before the reading ends replaces the first, so only the last
                // version asked for is confirmed. runListing() picks it up.
                m_restoreOnceTold = entry;
                return;
            }
            setPendingRestore(entry);
        });
        layout->addWidget(restore);
    }
    return holder;
}

// Throws away the list's contents and builds them again from the members: either one centred
// message or a scroll area with the first rows. It also refreshes the count, the footer buttons
// and the error text, so callers change the state first and then call this.
void SaveStatusPopover::rebuildList() {
    const Theme& theme = themeOf(m_themeStore);
    // The keys go to the rows when the list had them, or the popover itself (as it has them
    // while it opens, its rows not in yet).
    const QWidget* keys = QApplication::focusWidget();
    // Asked before the old rows are hidden, since hiding a focused row moves the focus away and
    // the answer would be lost.
    const bool listHadKeys = keys == this || m_listArea->isAncestorOf(keys);
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        // Later: the list is rebuilt from inside the handlers of its own rows.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_rows.clear();
    m_rowLayout = nullptr;
    m_scroll = nullptr;
    // A batch still pending was meant for the rows just dropped; buildRows() below starts the
    // timer again if the new list needs it.
    m_rowFill.stop();
    m_message = nullptr;
    // Nothing is counted before the folder is listed.
    m_count->setText(m_listed ? countText(m_entries.size()) : QString());
    // The order of the tests decides which message wins: no document first, then a link left
    // alone, then an empty history. Before the first listing is in, none applies and the list is
    // simply empty.
    std::optional<QString> message;
    if (!m_documentURL) {
        message = QStringLiteral("Save the document to start versioning.");
    } else if (m_leftAloneLink) {
        message = FileVersionHistory::leftAloneMessage(*m_leftAloneLink);
    } else if (m_listed && m_entries.empty()) {
        message = QStringLiteral("No history yet \u2014 versions are written on each save.");
    }
    if (message) {
        m_message = DocumentStyle::label(*message, TextStyle::callout, secondary(theme), true);
        m_message->setObjectName(QStringLiteral("historyMessage"));
        m_message->setAlignment(Qt::AlignCenter);
        m_message->setContentsMargins(20, 20, 20, 20);
        m_listLayout->addWidget(m_message, 1);
        m_message->show();
    } else {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        scroll->viewport()->setAutoFillBackground(false);
        auto* content = new QWidget;
        content->setAutoFillBackground(false);
        AccessibleRole::set(content, QAccessible::List);
        content->setAccessibleName(QStringLiteral("Versions"));
        m_rowLayout = new QVBoxLayout(content);
        m_rowLayout->setContentsMargins(0, 4, 0, 4);
        m_rowLayout->setSpacing(1);
        m_rowLayout->addStretch(1);
        m_scroll = scroll;
        // Only the first batch is built here, so the popover appears quickly even with a long
        // history; m_rowFill brings the rest.
        buildRows(rowsPerTurn);
        scroll->setWidget(content);
        // The scroll area fills its content; the panel behind it shows through instead.
        content->setAutoFillBackground(false);
        m_listLayout->addWidget(scroll, 1);
        scroll->show();
    }
    // Compressing keeps one version, so with fewer than two there is nothing to remove.
    m_compress->setEnabled(m_entries.size() >= 2);
    m_reveal->setEnabled(m_documentURL.has_value());
    m_error->setText(m_restoreError.value_or(QString()));
    m_error->setVisible(m_restoreError.has_value());
    if (listHadKeys) {
        focusRow(m_keyRow);
    }
}

// `count` is the total wanted, not a number to add: with 20 rows built, a count of 21 adds one and
// a count of 5 adds none. It is capped at the number of entries. Rows are appended in the order of
// the entries, which keeps the index of a row equal to the index of its entry.
void SaveStatusPopover::buildRows(int count) {
    if (m_rowLayout == nullptr) {
        return;
    }
    const int upTo = std::min(count, int(m_entries.size()));
    while (m_rows.size() < upTo) {
        const int i = int(m_rows.size());
        // While the current version is unknown m_current is empty and equals no index, so each row
        // is made with a restore button; markCurrent() changes the right one later.
        QWidget* row = makeRow(m_entries[std::size_t(i)], m_current == std::size_t(i), i);
        m_rows.append(row);
        // Before the stretch that closes the list.
        m_rowLayout->insertWidget(m_rowLayout->count() - 1, row);
        row->show();
    }
    if (m_rows.size() < int(m_entries.size())) {
        m_rowFill.start();
    }
}

// Turns a row that was built before the current version was known into the current one. It adds to
// the names and the layout without looking for an earlier mark, so it must run once per built
// list; runListing() rebuilds the list before each call.
void SaveStatusPopover::markCurrent() {
    // A row not built yet is built with its mark.
    if (!m_current || *m_current >= std::size_t(m_rows.size())) {
        return;
    }
    // The row stays where it is (a screen reader reads the rows in the order they were made):
    // its fill, its names and its restore button change into the current version's.
    const Theme& theme = themeOf(m_themeStore);
    QWidget* holder = m_rows.at(int(*m_current));
    // RoundedFill declares no Q_OBJECT, so findChild() cannot look for it by type. The row is
    // found by name as a QWidget, and the cast holds because makeRow() gives this name to a
    // RoundedFill.
    auto* row =
        static_cast<RoundedFill*>(holder->findChild<QWidget*>(QStringLiteral("versionRow")));
    row->setFill(DocumentStyle::at(theme.accent, 0.12));
    holder->setAccessibleName(holder->accessibleName() + QStringLiteral(", current version"));
    row->setAccessibleName(holder->accessibleName());
    if (auto* restore = row->findChild<QToolButton*>(QStringLiteral("restoreButton"))) {
        // Read before the button is deleted, as the focus goes with it. The row then takes the
        // keys, so the arrow keys go on working.
        const bool hadKeys = restore->hasFocus();
        delete restore;
        if (hadKeys) {
            row->setFocus(Qt::OtherFocusReason);
        }
    }
    // Added after the stretch, the badge lands at the end of the row, where the restore button
    // was.
    static_cast<QHBoxLayout*>(row->layout())->addWidget(currentBadge(theme, row));
}

// Moves the keys to a row and scrolls it into view, building the rows up to it if needed. An index
// outside the list is clamped, so Up on the first row stays there and Down on the last does too.
// While a confirmation is shown it does nothing and m_keyRow keeps its value.
void SaveStatusPopover::focusRow(int index) {
    if (m_entries.empty() || m_rowLayout == nullptr || m_pages->currentWidget() != m_main) {
        return;
    }
    m_keyRow = std::clamp(index, 0, int(m_entries.size()) - 1);
    // Compared before buildRows() runs, since afterwards the row always exists.
    const bool building = m_keyRow >= m_rows.size();
    buildRows(m_keyRow + 1);
    auto* row = m_rows.at(m_keyRow)->findChild<QWidget*>(QStringLiteral("versionRow"));
    row->setFocus(Qt::OtherFocusReason);
    if (m_scroll) {
        m_scroll->ensureWidgetVisible(row, 0, 4);
        if (building) {
            // Rows built just now have their places once the list is laid out again.
            QTimer::singleShot(0, row, [scroll = m_scroll, row] {
                if (scroll) {
                    scroll->ensureWidgetVisible(row, 0, 4);
                }
            });
        }
    }
}

// The index of the row whose widget or restore button has the focus, or -1 when the focus is
// elsewhere. The holder is asked, so both of its inner widgets count.
int SaveStatusPopover::focusedRow() const {
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i)->isAncestorOf(QApplication::focusWidget())) {
            return i;
        }
    }
    return -1;
}

QWidget* SaveStatusPopover::buildRestoreSheet(const VersionEntry& entry) {
    const Theme& theme = themeOf(m_themeStore);
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("restoreSheet"));
    sheet->setFixedWidth(kRestoreSheetWidth);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(DocumentStyle::label(QStringLiteral("Restore Version?"), TextStyle::headline,
                                           theme.chromeText, false, QFont::DemiBold, sheet));
    auto* message = new QLabel(sheet);
    message->setTextFormat(Qt::RichText);
    message->setWordWrap(true);
    message->setFont(DocumentStyle::font(TextStyle::callout));
    message->setStyleSheet(DocumentStyle::cssColor(secondary(theme)));
    message->setText(QStringLiteral(
        "Restoring will replace the current document with this snapshot. Your live state is "
        "automatically saved as a <code>.beforeRestore</code> entry first, so nothing is lost."));
    column->addWidget(message);

    auto* details = new RoundedFill(DocumentStyle::at(theme.panelBackground, 0.6), 8, sheet);
    auto* detailsColumn = new QVBoxLayout(details);
    detailsColumn->setContentsMargins(10, 10, 10, 10);
    detailsColumn->setSpacing(4);
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(
        symbolLabel(kindSymbol(entry.kind), kindColor(entry.kind, theme), 12, 16, details));
    kindRow->addWidget(DocumentStyle::label(kindLabel(entry.kind), TextStyle::callout,
                                            theme.chromeText, false, QFont::Medium, details));
    kindRow->addStretch(1);
    detailsColumn->addLayout(kindRow);
    const QLocale locale;
    // The list shows only an age; here the exact moment is given, in local time and in the
    // locale's short form.
    detailsColumn->addWidget(DocumentStyle::label(
        locale.toString(entry.timestamp.toLocalTime().date(), QLocale::ShortFormat) +
            QStringLiteral(", ") +
            locale.toString(entry.timestamp.toLocalTime().time(), QLocale::ShortFormat),
        TextStyle::caption, secondary(theme), false, QFont::Normal, details));
    column->addWidget(details);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = sheetButton(QStringLiteral("Cancel"), false, theme, sheet);
    cancel->setObjectName(QStringLiteral("sheetCancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { setPendingRestore(std::nullopt); });
    buttons->addWidget(cancel);
    auto* restore = sheetButton(QStringLiteral("Restore"), true, theme, sheet);
    restore->setObjectName(QStringLiteral("sheetDefault"));
    // The restore runs while the confirmation is still the current page, so a list rebuilt by a
    // failure does not take the focus. Closing it afterwards shows the list again, with the error
    // if there was one, and gives the keys back to the row. The captured copy of the entry does
    // not depend on m_pendingRestore, which is cleared here.
    connect(restore, &QPushButton::clicked, this, [this, entry] {
        performRestore(entry);
        setPendingRestore(std::nullopt);
    });
    buttons->addWidget(restore);
    column->addLayout(buttons);
    return sheet;
}

QWidget* SaveStatusPopover::buildCompressSheet() {
    const Theme& theme = themeOf(m_themeStore);
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("compressSheet"));
    sheet->setFixedWidth(kCompressSheetWidth);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(DocumentStyle::label(QStringLiteral("Compress History?"), TextStyle::headline,
                                           theme.chromeText, false, QFont::DemiBold, sheet));
    column->addWidget(DocumentStyle::label(
        QStringLiteral("Keeps only the most recent snapshot and removes the rest. The current "
                       "document on disk isn't touched. This can't be undone from inside the app "
                       "\u2014 but the older snapshot files are just deleted from the "
                       ".vivevod-versions folder; recoverable from a backup if needed."),
        TextStyle::callout, secondary(theme), true, QFont::Normal, sheet));
    // Empty and hidden when the confirmation opens. After a compression updateSheets() fills it in
    // on the same page, which stays up for a moment so that it can be read.
    m_compressResult =
        DocumentStyle::label(m_lastCompressMessage.value_or(QString()), TextStyle::caption,
                             secondary(theme), false, QFont::Normal, sheet);
    m_compressResult->setObjectName(QStringLiteral("compressResult"));
    m_compressResult->setVisible(m_lastCompressMessage.has_value());
    column->addWidget(m_compressResult);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = sheetButton(QStringLiteral("Cancel"), false, theme, sheet);
    cancel->setObjectName(QStringLiteral("sheetCancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { dismissCompressSheet(); });
    buttons->addWidget(cancel);
    auto* compress = sheetButton(QStringLiteral("Compress"), true, theme, sheet);
    compress->setObjectName(QStringLiteral("sheetDefault"));
    connect(compress, &QPushButton::clicked, this, [this] { performCompress(); });
    buttons->addWidget(compress);
    column->addLayout(buttons);
    return sheet;
}

// Makes the stack match m_pendingRestore and m_compressVisible: builds the page that is wanted,
// drops those that are not, and sets size and focus to suit. A pending restore goes before the
// compress confirmation when both are set. It can be called repeatedly, since a page that still
// fits is kept.
void SaveStatusPopover::updateSheets() {
    // At most one confirmation shows; it takes the popover's place until it closes.
    const bool sheetWasShown = m_pages->currentWidget() != m_main;
    QWidget* wanted = nullptr;
    if (m_pendingRestore) {
        if (!m_restoreSheet ||
            m_restoreSheet->property("entry").toString() != m_pendingRestore->fileURL) {
            delete m_restoreSheet;
            m_restoreSheet = buildRestoreSheet(*m_pendingRestore);
            m_restoreSheet->setProperty("entry", m_pendingRestore->fileURL);
            m_pages->addWidget(m_restoreSheet);
        }
        wanted = m_restoreSheet;
    } else if (m_restoreSheet) {
        // Deleted later and not at once, because this is reached from the click handlers of the
        // page's own buttons.
        m_restoreSheet->deleteLater();
        m_pages->removeWidget(m_restoreSheet);
        m_restoreSheet = nullptr;
    }
    if (m_compressVisible && !wanted) {
        if (!m_compressSheet) {
            m_compressSheet = buildCompressSheet();
            m_pages->addWidget(m_compressSheet);
        }
        // The page is reused while it is open, so the result is refreshed on every pass and not
        // only when the page is built.
        m_compressResult->setText(m_lastCompressMessage.value_or(QString()));
        m_compressResult->setVisible(m_lastCompressMessage.has_value());
        wanted = m_compressSheet;
    } else if (!m_compressVisible && m_compressSheet) {
        m_compressSheet->deleteLater();
        m_pages->removeWidget(m_compressSheet);
        m_compressSheet = nullptr;
        // The label belongs to the page being deleted, so the pointer is cleared along with it.
        m_compressResult = nullptr;
    }
    m_pages->setCurrentWidget(wanted ? wanted : m_main);
    const int width = wanted ? wanted->width() : kWidth;
    // A stacked widget would otherwise be as wide as its widest page. This gives 360 for the list,
    // 420 for a restore and 460 for compressing.
    m_pages->setFixedWidth(width);
    if (wanted) {
        if (auto* button = wanted->findChild<QPushButton*>(QStringLiteral("sheetDefault"))) {
            // With the focus on the default button, the confirmation can be answered from the
            // keyboard at once.
            button->setFocus();
        }
    } else if (sheetWasShown && isVisible()) {
        // The keys go back to the row the confirmation was asked from.
        focusRow(m_keyRow);
    }
    adjustSize();
    // Only a popup window of its own follows its size; the document window never does (any
    // window's flags share a bit with Qt::Popup, so the type is compared, not the bits).
    if (QWidget* frame = window(); frame != this && frame->windowType() == Qt::Popup) {
        frame->adjustSize();
    }
}

// ---- state

void SaveStatusPopover::reload() {
    // A reading still in progress is of no use any more.
    if (m_cancelListing) {
        m_cancelListing->store(true);
    }
    // Any reading still under way carries the old number and drops its result when it sees the
    // difference. The cancel flag only makes it stop sooner; this number is what keeps its result
    // out.
    ++m_listing;
    m_reading = m_documentURL.has_value();
    if (!m_documentURL) {
        m_entries.clear();
        m_leftAloneLink.reset();
        m_current.reset();
        // Nothing has to be read for a document without a file, so the listing counts as done and
        // the message can be shown right away.
        m_listed = true;
        rebuildList();
        return;
    }
    // The list shown stays until the new one is in.
    m_cancelListing = std::make_shared<std::atomic<bool>>(false);
    runListing(m_listing);
}

// Reads in two steps, so that the rows appear before the current version is known: first the
// folder is listed, then the versions are compared with the file. After each wait the popover may
// be going or a later reload() may have started, so nothing is written to the members before that
// is checked.
QCoro::Task<> SaveStatusPopover::runListing(std::uint64_t listing) {
    const QString documentURL = *m_documentURL;
    // Taken before the first wait, as a later reload() puts another flag in the member. The shared
    // pointer keeps the flag alive for the worker even when the popover is gone.
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelListing;
    // The work captures copies and not `this`, since it runs on another thread and may outlast the
    // popover.
    std::function<Listing()> list = [documentURL] {
        return Listing{FileVersionHistory::entries(documentURL),
                       FileVersionHistory::leftAloneLink(documentURL)};
    };
    QCoro::Task<Listing> listWork = offThread(std::move(list));
    const RunScope::Settled<Listing> found = co_await m_runs.settle(std::move(listWork));
    // None: the popover is going; another number: a later reading replaced this one.
    if (!found || listing != m_listing) {
        co_return;
    }
    m_entries = found->entries;
    m_leftAloneLink = found->leftAloneLink;
    // An index into the old entries means nothing for the new ones, so it is cleared before the
    // list is rebuilt from them.
    m_current.reset();
    m_listed = true;
    // With entries the reading goes on to find the current version, and restore clicks are held
    // back until then. With none there is nothing left to find out.
    m_reading = !m_entries.empty();
    rebuildList();
    if (m_entries.empty()) {
        co_return;
    }
    std::function<std::optional<std::size_t>()> tell = [documentURL, entries = m_entries,
                                                        cancelled] {
        return FileVersionHistory::currentVersion(documentURL, entries, cancelled.get());
    };
    QCoro::Task<std::optional<std::size_t>> tellWork = offThread(std::move(tell));
    const RunScope::Settled<std::optional<std::size_t>> told =
        co_await m_runs.settle(std::move(tellWork));
    if (!told || listing != m_listing) {
        co_return;
    }
    // The newest when none matches the file.
    m_current = told->value_or(0);
    m_reading = false;
    markCurrent();
    // A restore asked for while the reading went on: the current version has nothing to restore.
    if (const std::optional<VersionEntry> wanted = std::exchange(m_restoreOnceTold, std::nullopt)) {
        const auto same = [&](const VersionEntry& e) { return e.fileURL == wanted->fileURL; };
        // Looked up again by file, because the list may have been read anew since the click and
        // the version may have moved or gone. With the current version at 0, a request for the
        // entry at 2 opens the confirmation and one for the entry at 0 is dropped.
        const auto at = std::find_if(m_entries.begin(), m_entries.end(), same);
        if (at != m_entries.end() && std::size_t(at - m_entries.begin()) != *m_current) {
            setPendingRestore(*at);
        }
    }
}

void SaveStatusPopover::setPendingRestore(const std::optional<VersionEntry>& entry) {
    m_pendingRestore = entry;
    updateSheets();
}

void SaveStatusPopover::setCompressVisible(bool visible) {
    m_compressVisible = visible;
    updateSheets();
}

void SaveStatusPopover::revealVersionsFolder() {
    if (!m_documentURL) {
        return;
    }
    const QString folder = FileVersionHistory::versionsDir(*m_documentURL);
    // Made when missing, never through a link; shown whatever came of it.
    FileVersionHistory::ensureVersionsDir(*m_documentURL);
    if (m_revealer) {
        m_revealer(folder);
    } else {
        FileManagerReveal::showItem(folder);
    }
}

// Replaces the document's file with a version, handing over the live state so that it can be kept
// as an entry first. Without a document, a provider or live data it does nothing, so no restore
// goes ahead without that state.
void SaveStatusPopover::performRestore(const VersionEntry& entry) {
    if (!m_documentURL || !m_liveDataProvider) {
        return;
    }
    const std::optional<QByteArray> live = m_liveDataProvider();
    if (!live) {
        return;
    }
    const auto restored = FileVersionHistory::restore(entry, *m_documentURL, *live);
    if (!restored) {
        qCWarning(lcHistory) << "restore failed:" << int(restored.error());
        m_restoreError = FileVersionHistory::failureMessage(restored.error());
        // The entries are unchanged; the rebuild is what brings the error text into view.
        rebuildList();
        return;
    }
    m_restoreError.reset();
    if (m_reloadFromDisk) {
        // The document takes in the restored file first; the reading started below then lists the
        // folder and finds the current version afresh.
        m_reloadFromDisk(*m_documentURL);
    }
    reload();
}

void SaveStatusPopover::performCompress() {
    if (!m_documentURL) {
        return;
    }
    // Keeps one version and returns how many were removed. Zero and negative results share one
    // message; 1 reads "Removed 1 snapshot." and 3 reads "Removed 3 snapshots."
    const int n = FileVersionHistory::compress(*m_documentURL, 1);
    m_lastCompressMessage = n <= 0 ? QStringLiteral("No snapshots to compress.")
                                   : QStringLiteral("Removed %1 snapshot%2.")
                                         .arg(n)
                                         .arg(n == 1 ? QString() : QStringLiteral("s"));
    // The reading runs on in the background and refreshes the list behind the confirmation, while
    // updateSheets() shows the result at once.
    reload();
    updateSheets();
    QPointer<SaveStatusPopover> self(this);
    QTimer::singleShot(compressCloseDelayMs, this, [self] {
        if (self) {
            self->dismissCompressSheet();
        }
    });
}

void SaveStatusPopover::dismissCompressSheet() {
    m_compressVisible = false;
    // Cleared with the page, so that the next confirmation does not open with the result of the
    // last one.
    m_lastCompressMessage.reset();
    updateSheets();
}

// ---- parts

QLabel* SaveStatusPopover::messageLabel() const {
    return m_message;
}

QList<QWidget*> SaveStatusPopover::rows() const {
    return m_rows;
}

// Null for a row that is out of range or not built yet, and for the current version, which has no
// such button. Callers may pass the -1 of focusedRow().
QAbstractButton* SaveStatusPopover::restoreButton(int row) const {
    if (row < 0 || row >= m_rows.size()) {
        return nullptr;
    }
    return m_rows.at(row)->findChild<QToolButton*>(QStringLiteral("restoreButton"));
}

// Only the page on show is searched. The list page has no button of this name, so null means that
// no confirmation is open.
QPushButton* SaveStatusPopover::sheetCancelButton() const {
    QWidget* sheet = m_pages->currentWidget();
    return sheet ? sheet->findChild<QPushButton*>(QStringLiteral("sheetCancel")) : nullptr;
}

QPushButton* SaveStatusPopover::sheetDefaultButton() const {
    QWidget* sheet = m_pages->currentWidget();
    return sheet ? sheet->findChild<QPushButton*>(QStringLiteral("sheetDefault")) : nullptr;
}

// ---- events

void SaveStatusPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimized window
    // returns; the list is then left as it is, without a new reading or a change of focus.
    if (!event->spontaneous()) {
        reload();
        // The keys start on the newest version, once the rows are in; the popover holds them
        // meanwhile.
        if (m_rows.isEmpty()) {
            // On a first opening the focusRow() below finds no entries and does nothing. When the
            // listing arrives, rebuildList() sees that the popover itself has the focus and passes
            // it on to the row.
            setFocus(Qt::OtherFocusReason);
        }
        focusRow(0);
    }
}

bool SaveStatusPopover::eventFilter(QObject* watched, QEvent* event) {
    // The filter is installed on the rows alone, but the name is checked all the same, so events
    // of other objects go to the base class.
    if (event->type() != QEvent::KeyPress || watched->objectName() != QLatin1String("versionRow")) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys carry the keypad modifier on macOS, and the keys of a numeric keypad do
    // elsewhere, so it is ignored. With any other modifier the key is left to the row and its
    // parents.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    const int row = focusedRow();
    switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            // focusRow() clamps the result, so the ends of the list need no test here: Up on row 0
            // asks for -1 and stays on 0.
            focusRow(row + (key->key() == Qt::Key_Up ? -1 : 1));
            return true;
        case Qt::Key_Home:
        case Qt::Key_End:
            // End on a long history builds all the rows still missing before it moves there.
            focusRow(key->key() == Qt::Key_Home ? 0 : int(m_entries.size()) - 1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // As the row's restore button: the confirmation opens (nothing on the newest row).
            if (QAbstractButton* restore = restoreButton(row)) {
                restore->click();
            }
            // The key counts as handled even when the row has no button, so it does not travel on
            // to the popover or its window.
            return true;
        default:
            return false;
    }
}

// Gets the keys that the focused child did not take. While a confirmation is open, Escape and
// Return press its buttons, so they go through the same handlers as the mouse; otherwise the base
// class decides.
void SaveStatusPopover::keyPressEvent(QKeyEvent* event) {
    const bool sheetShown = m_pages->currentWidget() != m_main;
    if (sheetShown && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Escape) {
            if (QPushButton* cancel = sheetCancelButton()) {
                cancel->click();
            }
            // Accepting the event keeps Escape from reaching the parents, so it closes the
            // confirmation and not the window around it.
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (QPushButton* button = sheetDefaultButton()) {
                button->click();
            }
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void SaveStatusPopover::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the glass, so without this it would keep its old size behind the pages.
    m_glass->setGeometry(rect());
}

}  // namespace vivevod
