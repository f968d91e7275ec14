/*
 * Turns the screenplay's per-character statistics into a sortable list in which at most one row
 * opens a codex, and writes edits of age, gender, bio and highlight colour back through the
 * controller. Changes in the controller are gathered into one refresh, which computes and sorts
 * the statistics anew, replaces the model's rows, fills the codex and lays the rows out. Rows are
 * snapshots found by cue, while a CharacterRow made from one reads the stored record afresh when
 * asked. Painting, mouse hits and screen-reader rectangles share one geometry function for a
 * header's parts, so they agree. The codex is a single widget laid over the space its row leaves
 * under the header, so it is placed again after a layout or a scroll.
 */
#include "outline/CharactersTab.h"

#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/CharacterStatistics.h"
#include "editor/view/SymbolPainter.h"
#include "outline/FormParts.h"
#include "outline/HighlightPalette.h"
#include "outline/NavigatorSupport.h"
#include "platform/SettingsSignals.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "text/ScreenplayText.h"
#include "windowing/CommandNames.h"
#include "windowing/RowListView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <map>

namespace vivevod {

namespace {

// Asked for at the moment of use and not kept, so whatever is painted or styled after a theme
// change takes the new colours.
const Theme& tabTheme() {
    return ThemeStore::shared().current();
}

// Writes the alpha digits first, which is the order Qt style sheets read for eight digits: opaque
// red becomes #ffff0000.
QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

// The parts of a character's header that a click acts on.
enum class HeaderPart { none, name, next, previous, swatch };

// What a header button does, as its tooltip and its name to a screen reader say it.
QString headerPartHelp(HeaderPart part, const QString& cue) {
    switch (part) {
        case HeaderPart::next:
            return QStringLiteral("Jump to next ") + cue;
        case HeaderPart::previous:
            return QStringLiteral("Jump to previous ") + cue;
        case HeaderPart::swatch:
            return QStringLiteral("Change highlight color");
        // The name and the space between the parts give an empty string, which the list's tooltip
        // handler takes as "show nothing here".
        case HeaderPart::name:
        case HeaderPart::none:
            break;
    }
    return {};
}

// The share bar: the divider track with the swatch colour (accent while clear) over it.
class ShareBar final : public QWidget {
  public:
    explicit ShareBar(QWidget* parent) : QWidget(parent) { setFixedHeight(4); }
    void set(double share, QColor color) {
        m_share = share;
        m_color = color;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(NavigatorSupport::faded(tabTheme().divider, 0.5));
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
        // An alpha of 0 is how a character without a highlight arrives here; painting that colour
        // as it is would leave the bar looking empty.
        painter.setBrush(m_color.alpha() == 0 ? QColor(tabTheme().accent) : m_color);
        // The share is a percentage, so a bar 200 wide with a share of 33.3 is filled for 66.6.
        // The floor of 2 keeps a mark visible for tiny shares: 0.5 percent of 200 would be 1 and
        // is raised to 2, and so is the share of a character with no lines.
        const double w = std::max(2.0, double(width()) * m_share / 100.0);
        painter.drawRoundedRect(QRectF(0, 0, w, height()), 3, 3);
    }

  private:
    double m_share = 0;
    QColor m_color;
};

// A cell of the highlight colour picker.
class SwatchButton final : public QToolButton {
  public:
    SwatchButton(QWidget* parent, int size, bool cell) : QToolButton(parent), m_cell(cell) {
        setFixedSize(size, size);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    void set(QColor color, bool none, bool selected) {
        m_color = color;
        m_none = none;
        m_selected = selected;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Theme& t = tabTheme();
        // The inset of 1 makes room for the selection ring: its pen is 2 wide and centred on this
        // edge, so it reaches exactly to the widget's border and is not cut off.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (!m_cell) {
            painter.setPen(QPen(QColor(t.divider), 1));
            painter.setBrush(m_color.alpha() == 0 ? NavigatorSupport::faded(t.divider, 0.5)
                                                  : m_color);
            painter.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
            return;
        }
        if (m_none) {
            painter.setPen(QPen(QColor(t.divider), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(r, 5, 5);
            SymbolPainter::draw(painter, QStringLiteral("xmark"), r.adjusted(6, 6, -6, -6),
                                t.chromeMutedText);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_color);
            painter.drawRoundedRect(r, 5, 5);
        }
        if (m_selected) {
            painter.setPen(QPen(QColor(t.chromeText), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(r, 5, 5);
        }
        // Drawn last and half a pixel further out than the selection ring, so a cell that is both
        // selected and focused shows the accent colour over most of that ring.
        if (hasFocus()) {
            painter.setPen(QPen(QColor(t.accent), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
    }

  private:
    // Chooses between two drawings: a rounded square with the cross, selection and focus marks, or
    // a plain circle that ignores those states and returns early from painting.
    bool m_cell;
    QColor m_color;
    bool m_none = false;
    bool m_selected = false;
};

// The age key: a whole base-10 number with at most one leading sign, else 0.
std::int64_t ageKey(const std::optional<QString>& age) {
    // Examples: "42" gives 42, "+7" gives 7 and "-3" gives -3, while "40s", " 42", a lone sign and
    // a missing age give 0. Text is not trimmed or read in part, so one foreign character turns
    // the whole key to 0, and such characters sort together with those whose age is "0".
    if (!age || age->isEmpty()) {
        return 0;
    }
    QStringView digits(*age);
    bool negative = false;
    if (digits.front() == u'+' || digits.front() == u'-') {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty()) {
        return 0;
    }
    std::int64_t value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return 0;
        }
        // Tested before the multiplication because signed overflow is undefined. The limit leaves
        // room for the largest next digit: a value that passes is at most 922337203685477579, and
        // ten times that plus 9 still fits in 64 bits.
        if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
            return 0;  // does not read as a number of this size
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    // The value gathered above is never negative, so changing its sign cannot overflow.
    return negative ? -value : value;
}

}  // namespace

// ---------------------------------------------------------------- row

CharacterRow::CharacterRow(EditorController* controller, CharacterStats stat,
                           std::int64_t totalDialogueCount)
    : m_controller(controller), m_stat(std::move(stat)), m_total(totalDialogueCount) {}

// Looks the record up at each call, so a copy of the row held by the codex sees edits stored since
// it was made. A cue without a record gives an empty one, and the lookup does not add it to the
// map. A row built without a controller also gets an empty record, which is why the delegate and
// the model take the swatch from their own snapshot and not from here.
CharacterInfo CharacterRow::info() const {
    if (!m_controller) {
        return {};
    }
    const CharacterDataMap& characters = m_controller->characterData();
    const auto found = characters.find(m_stat.cue);
    return found == characters.end() ? CharacterInfo{} : found->second;
}

// "None" is the id for a missing colour; setHighlightColor() turns the same word back into no
// value, so the two must stay in step.
QString CharacterRow::swatchId() const {
    return info().highlightColor.value_or(QStringLiteral("None"));
}

QColor CharacterRow::swatchColor() const {
    return HighlightPalette::display(info().highlightColor);
}

// A percentage from 0 to 100: 3 lines out of 8 give 37.5. A script whose characters have no lines
// has a total of 0, and the test keeps that from becoming a division by zero.
double CharacterRow::share() const {
    return m_total > 0 ? double(m_stat.dialogueCount) / double(m_total) * 100.0 : 0.0;
}

QString CharacterRow::linesText() const {
    return m_stat.dialogueCount == 1
               ? QStringLiteral("1 line")
               : QString::number(m_stat.dialogueCount) + QStringLiteral(" lines");
}

// Rounded to one decimal for display only, so shown shares need not add up to 100: three
// characters with one line apiece show 33.3% each. The bar is drawn from the unrounded share.
QString CharacterRow::shareText() const {
    return QString::asprintf("%.1f%%", share());
}

// Puts back a copy of the whole map with this cue's record replaced, or added if there was none,
// and then marks the document as changed. The record is taken as a whole, so a caller has to start
// from info() and alter one field; a record built from nothing would erase the character's other
// fields.
void CharacterRow::store(const CharacterInfo& record) {
    if (!m_controller) {
        return;
    }
    CharacterDataMap characters = m_controller->characterData();
    characters[m_stat.cue] = record;
    m_controller->setCharacterData(characters);
    m_controller->markDirty();
}

// Starts from the stored record so that the two other text fields and the colour survive. Empty
// text is stored as no value, so a field that was cleared looks the same as one never filled in; a
// single space counts as text and is kept.
void CharacterRow::setField(TextField field, const QString& text) {
    CharacterInfo record = info();
    const std::optional<QString> value =
        text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    switch (field) {
        case TextField::age:
            record.age = value;
            break;
        case TextField::gender:
            record.gender = value;
            break;
        case TextField::bio:
            record.bio = value;
            break;
    }
    store(record);
}

// The old colour is read before the record is changed, as the comparison needs both. The signal
// goes out after store(), so a listener that reads the controller in answer to it finds the new
// colour, and picking the colour already set sends no signal.
void CharacterRow::setHighlightColor(const QString& swatchId) {
    CharacterInfo record = info();
    const std::optional<QString> before = record.highlightColor;
    record.highlightColor =
        swatchId == QLatin1String("None") ? std::nullopt : std::optional<QString>(swatchId);
    const bool changed = before != record.highlightColor;
    store(record);
    if (changed) {
        emit SettingsSignals::shared().characterColorsChanged();
    }
}

void CharacterRow::jumpToCue(bool forward) const {
    if (m_controller) {
        m_controller->requestCueReveal(m_stat.cue, forward);
    }
}

void CharacterRow::jump(std::int64_t location) const {
    NavigatorSupport::jumpRecorded(m_controller, qsizetype(location));
}

// The location must equal the start of a scene heading exactly; a location inside a scene does not
// find it. If the outline has no heading there, the label falls back to the number, as in "Scene
// at offset 120".
QString CharacterRow::sceneLabel(std::int64_t location) const {
    if (m_controller) {
        for (const OutlineEntry& entry : m_controller->outline()) {
            if (entry.kind == OutlineEntry::Kind::sceneHeading &&
                entry.paragraphLocation == location) {
                return entry.text;
            }
        }
    }
    return QStringLiteral("Scene at offset ") + QString::number(location);
}

QString CharacterRow::firstSeenLabel() const {
    // Remembers the latest heading passed before the first cue, and stops at the first entry
    // beyond it, so it relies on the outline being in text order. With headings at 0, 100 and 300
    // and a first cue at 150, the answer is the heading at 100. A cue ahead of the first heading
    // gets the fixed text.
    const OutlineEntry* remembered = nullptr;
    if (m_controller) {
        for (const OutlineEntry& entry : m_controller->outline()) {
            if (entry.paragraphLocation > m_stat.firstCueLocation) {
                break;
            }
            if (entry.kind == OutlineEntry::Kind::sceneHeading) {
                remembered = &entry;
            }
        }
    }
    return remembered ? remembered->text : QStringLiteral("(top of script)");
}

// ---------------------------------------------------------------- codex

CharacterDetails::CharacterDetails(EditorController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    // The controls are built once and left empty; display() fills them for whichever character is
    // open. The handlers reach the record through m_row, so until the first display() they have
    // nothing to act on and do nothing.
    setObjectName(QStringLiteral("characterDetails"));
    auto* details = new QVBoxLayout(this);
    details->setContentsMargins(14, 0, 14, 12);
    details->setSpacing(10);
    auto* shareBox = new QVBoxLayout;
    shareBox->setSpacing(4);
    auto* shareLine = new QHBoxLayout;
    shareLine->addWidget(FormParts::caption(QStringLiteral("Dialogue Share"), 10, true, this));
    shareLine->addStretch();
    m_share = FormParts::caption(QString(), 10, false, this);
    m_share->setWordWrap(false);
    shareLine->addWidget(m_share);
    shareBox->addLayout(shareLine);
    m_bar = new ShareBar(this);
    shareBox->addWidget(m_bar);
    details->addLayout(shareBox);

    // The buddy ties the caption to its control, and the accessible name gives a screen reader the
    // same words. A box is added to the column as it is made, so the order of the calls below is
    // the order on screen.
    const auto fieldBox = [&](const QString& caption, QWidget* control) {
        auto* box = new QVBoxLayout;
        box->setSpacing(3);
        QLabel* label = FormParts::caption(caption, 10, true, this);
        label->setBuddy(control);
        box->addWidget(label);
        box->addWidget(control);
        control->setAccessibleName(caption);
        details->addLayout(box);
    };
    m_age = FormParts::lineEdit(11, QStringLiteral("Character age"), this);
    m_age->setObjectName(QStringLiteral("age"));
    // textEdited is sent for the user's typing and not for setText(), so display() can fill the
    // field without the value being written back.
    connect(m_age, &QLineEdit::textEdited, this,
            [this](const QString& text) { setField(CharacterRow::TextField::age, text); });
    fieldBox(QStringLiteral("Age"), m_age);
    m_gender = new QComboBox(this);
    m_gender->setObjectName(QStringLiteral("gender"));
    m_gender->setFont(NavigatorSupport::font(11));
    // The first entry carries an empty string as its data. Choosing it goes through setField() as
    // empty text and so clears the gender, and display() finds this same entry when the record has
    // none.
    m_gender->addItem(QStringLiteral("Select\u2026"), QString());
    for (const char* g : {"Male", "Female", "Non-binary", "Other", "Prefer not to specify"}) {
        m_gender->addItem(QString::fromLatin1(g), QString::fromLatin1(g));
    }
    // activated is sent when the user picks an entry and not when setCurrentIndex() is called, so
    // filling the box from display() stores nothing.
    connect(m_gender, &QComboBox::activated, this, [this](int index) {
        setField(CharacterRow::TextField::gender, m_gender->itemData(index).toString());
    });
    fieldBox(QStringLiteral("Gender"), m_gender);
    m_bio = FormParts::textEditor(11, 60, 5, this);
    m_bio->setObjectName(QStringLiteral("bio"));
    m_bio->setTabChangesFocus(true);
    // Unlike the age field, this signal is also sent when the text is set from code. Without the
    // m_updating test, opening a character would store the bio just read from the record and mark
    // the document as changed.
    connect(m_bio, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating) {
            setField(CharacterRow::TextField::bio, m_bio->toPlainText());
        }
    });
    fieldBox(QStringLiteral("Bio"), m_bio);
    auto* scenesBox = new QVBoxLayout;
    scenesBox->setSpacing(3);
    m_scenesCaption = FormParts::caption(QString(), 10, true, this);
    scenesBox->addWidget(m_scenesCaption);
    m_scenes = new QVBoxLayout;
    m_scenes->setSpacing(0);
    scenesBox->addLayout(m_scenes);
    m_more = FormParts::caption(QString(), 10, false, this);
    scenesBox->addWidget(m_more);
    details->addLayout(scenesBox);
    auto* firstSeen = new QHBoxLayout;
    firstSeen->setSpacing(4);
    QLabel* firstSeenCaption = FormParts::caption(QStringLiteral("First seen:"), 10, true, this);
    firstSeen->addWidget(firstSeenCaption);
    m_firstSeen = new QPushButton(this);
    m_firstSeen->setObjectName(QStringLiteral("firstSeen"));
    m_firstSeen->setFlat(true);
    m_firstSeen->setCursor(Qt::PointingHandCursor);
    QFont underlined = NavigatorSupport::font(10);
    underlined.setUnderline(true);
    m_firstSeen->setFont(underlined);
    connect(m_firstSeen, &QPushButton::clicked, this, [this] {
        if (m_row) {
            m_row->jump(m_row->stat().firstCueLocation);
        }
    });
    firstSeen->addWidget(m_firstSeen);
    firstSeen->addStretch();
    details->addLayout(firstSeen);
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this,
            &CharacterDetails::applyTheme);
    applyTheme();
}

// Writes to the character on display at this moment. The row is a copy held by the codex, so it
// stays usable after the list has replaced its rows.
void CharacterDetails::setField(CharacterRow::TextField field, const QString& text) {
    if (m_row) {
        m_row->setField(field, text);
    }
}

// Refills the codex, both when another character is opened and at a refresh while the same one
// stays open. m_updating is set before a control is touched and cleared after the last, because
// the bio's handler depends on it, and m_row is replaced first so that later edits go to the
// character now shown.
void CharacterDetails::display(const CharacterRow& row) {
    const CharacterInfo record = row.info();
    m_updating = true;
    m_row = row;
    m_share->setText(row.shareText());
    static_cast<ShareBar*>(m_bar)->set(row.share(), row.swatchColor());
    const QString age = record.age.value_or(QString());
    // Set only when it differs: setText() moves the cursor to the end and drops the undo history.
    // A refresh that follows the user's own typing finds the same text and leaves the cursor where
    // it is. The bio below is compared for the same reason.
    if (m_age->text() != age) {
        m_age->setText(age);
    }
    // A record without a gender finds the first entry by its empty data. A stored gender that is
    // not in the list finds nothing, and the box then shows no entry; the record keeps its value
    // until the user picks another.
    const int gender = m_gender->findData(record.gender.value_or(QString()));
    m_gender->setCurrentIndex(gender >= 0 ? gender : -1);
    const QString bio = record.bio.value_or(QString());
    if (m_bio->toPlainText() != bio) {
        m_bio->setPlainText(bio);
    }
    const std::vector<std::int64_t>& appearances = row.stat().sceneAppearances;
    const std::size_t count = appearances.size();
    // At most eight scenes get a button, and taking the smaller number keeps the end iterator
    // inside the list when there are fewer. With 12 scenes the caption says 12, eight buttons
    // follow and the last line reads "+4 more".
    std::vector<std::int64_t> shown(
        appearances.begin(), appearances.begin() + std::ptrdiff_t(std::min<std::size_t>(count, 8)));
    bool labelsChanged = shown != m_sceneLocations;
    // Entered only when the locations are unchanged, so there is one button for each of them and
    // shown[i] is in range. The texts are compared as well because a heading can be reworded
    // without moving.
    for (std::size_t i = 0; i < m_sceneButtons.size() && !labelsChanged; ++i) {
        labelsChanged = m_sceneButtons[i]->text() != row.sceneLabel(shown[i]);
    }
    // The scene buttons are built again only when they would show something else, so that a
    // button that has the keyboard focus keeps it through the refreshes.
    if (labelsChanged) {
        // Taken out of the layout and hidden at once, because deleteLater() frees a button only
        // when control is back in the event loop; until then it would lie under the new ones.
        for (QPushButton* button : m_sceneButtons) {
            m_scenes->removeWidget(button);
            button->hide();
            button->deleteLater();
        }
        m_sceneButtons.clear();
        for (const std::int64_t location : shown) {
            auto* button = new QPushButton(row.sceneLabel(location), this);
            button->setObjectName(QStringLiteral("sceneButton"));
            button->setFlat(true);
            button->setFont(NavigatorSupport::font(11));
            button->setCursor(Qt::PointingHandCursor);
            button->setIcon(SymbolPainter::icon(QStringLiteral("arrow.right.square"),
                                                tabTheme().chromeText, 9));
            button->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 0; color: %1;")
                                      .arg(css(tabTheme().chromeText)));
            // The location is held by value, so the button goes on working after the local list is
            // gone; the jump itself goes through the row on display at the time of the click.
            connect(button, &QPushButton::clicked, this, [this, location] {
                if (m_row) {
                    m_row->jump(location);
                }
            });
            m_scenes->addWidget(button);
            m_sceneButtons.push_back(button);
        }
        m_sceneLocations = std::move(shown);
    }
    m_scenesCaption->setVisible(count > 0);
    m_scenesCaption->setText(QStringLiteral("Scenes (%1)").arg(count));
    m_more->setVisible(count > 8);
    m_more->setText(QStringLiteral("+%1 more").arg(qsizetype(count) - 8));
    m_firstSeen->setText(row.firstSeenLabel());
    m_updating = false;
    // The number of scene buttons and the wrapping of the texts may have altered the height, so
    // the tab answers by laying its rows out again and placing the codex.
    emit heightChanged();
}

// The icons are drawn in a fixed colour and the style sheets hold colours as text, so neither
// follows the theme by itself; both are made again here for the scene buttons that exist. Buttons
// built later take the theme current at that time.
void CharacterDetails::applyTheme() {
    FormParts::applyTheme(this, tabTheme());
    m_firstSeen->setStyleSheet(
        QStringLiteral("color: %1; text-align: left;").arg(css(tabTheme().chromeText)));
    for (QPushButton* button : m_sceneButtons) {
        button->setIcon(
            SymbolPainter::icon(QStringLiteral("arrow.right.square"), tabTheme().chromeText, 9));
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 0; color: %1;")
                                  .arg(css(tabTheme().chromeText)));
    }
}

// ---------------------------------------------------------------- list

namespace {

struct HeaderFonts {
    QFont cue = NavigatorSupport::font(14, QFont::Bold);
    QFont stats = NavigatorSupport::font(10);
};

// Built at the first call and then kept, so painting a row does not make its fonts anew.
const HeaderFonts& headerFonts() {
    static const HeaderFonts fonts;
    return fonts;
}

}  // namespace

// The rows as an item model: the name for type-ahead, and what a screen reader says of a row.
class CharactersTab::Rows final : public RowListModel<Row> {
  public:
    using RowListModel<Row>::RowListModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const Row* row = this->row(index);
        if (!row) {
            return {};
        }
        switch (role) {
            case Qt::DisplayRole:
                return row->stat.cue;
            case Qt::AccessibleTextRole:
                return accessibleText(*row);
            case Qt::AccessibleDescriptionRole:
                return QStringLiteral("Character");
            case Qt::ToolTipRole:
                return row->stat.cue;
            default:
                return {};
        }
    }

    // "MARY, 2 lines, 33.3% of dialogue, highlight teal, expanded".
    static QString accessibleText(const Row& row) {
        // A row without a controller is enough here: the line count and the share need only the
        // statistics and the total. The highlight comes from the snapshot instead, since info()
        // has nothing to read without a controller.
        const CharacterRow character(nullptr, row.stat, row.total);
        QStringList parts{row.stat.cue, character.linesText(),
                          character.shareText() + QStringLiteral(" of dialogue")};
        if (row.swatchId != QLatin1String("None")) {
            parts << QStringLiteral("highlight ") + row.swatchId;
        }
        parts << (row.expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
        return parts.join(QStringLiteral(", "));
    }
};

// Paints a character's header as the row has always looked: the name over its line count and
// share, the two cue buttons and the swatch; an expanded row on its faint background.
class CharactersTab::Delegate final : public RowDelegate {
  public:
    explicit Delegate(CharactersTab& tab) : RowDelegate(&tab), m_tab(tab) {}

    QColor accent(const QStyleOptionViewItem&) const override { return QColor(tabTheme().accent); }

  protected:
    void paintRow(QPainter& painter, const QStyleOptionViewItem& option,
                  const QModelIndex& index) const override {
        const Row* row = m_tab.m_model->row(index);
        if (!row) {
            return;
        }
        const Theme& t = tabTheme();
        const HeaderFonts& f = headerFonts();
        const QRect r = option.rect;
        if (row->expanded) {
            painter.fillRect(r, NavigatorSupport::faded(t.chromeText, 0.04));
        }
        // Computed from the row's width, which layOutRows() sets to the viewport's width, the same
        // number partAt() uses. A painted button and the area that answers a click therefore
        // coincide.
        const HeaderParts parts = headerParts(r.width());
        const QPoint origin = r.topLeft();
        // The name over the statistics line, centred in the name's part.
        const QRect name = parts.name.translated(origin);
        const QFontMetrics cueMetrics(f.cue);
        const QFontMetrics statsMetrics(f.stats);
        const int column = cueMetrics.height() + 2 + statsMetrics.height();
        const int top = name.center().y() - column / 2;
        painter.setFont(f.cue);
        painter.setPen(t.chromeText);
        painter.drawText(QRect(name.left(), top, name.width(), cueMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         cueMetrics.elidedText(row->stat.cue, Qt::ElideRight, name.width()));
        const CharacterRow character(nullptr, row->stat, row->total);
        painter.setFont(f.stats);
        painter.setPen(t.chromeMutedText);
        int x = name.left();
        const int statsTop = top + cueMetrics.height() + 2;
        for (const QString& text :
             {character.linesText(), QStringLiteral("\u00B7"), character.shareText()}) {
            const int w = statsMetrics.horizontalAdvance(text);
            painter.drawText(QRect(x, statsTop, w, statsMetrics.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, text);
            x += w + 6;
        }
        // The cue buttons.
        const auto cueButton = [&](const QRect& box, const QString& symbol) {
            const QRectF b = QRectF(box.translated(origin)).adjusted(0.5, 0.5, -0.5, -0.5);
            painter.setPen(QPen(QColor(t.divider), 0.5));
            painter.setBrush(NavigatorSupport::faded(t.chromeText, 0.06));
            painter.drawRoundedRect(b, 5, 5);
            SymbolPainter::draw(painter, symbol,
                                QRectF(box.translated(origin)).adjusted(6, 6, -6, -6),
                                t.chromeMutedText);
        };
        cueButton(parts.next, QStringLiteral("chevron.down"));
        cueButton(parts.previous, QStringLiteral("chevron.up"));
        // The swatch.
        const QRectF swatch =
            QRectF(parts.swatch.translated(origin)).adjusted(1.5, 1.5, -1.5, -1.5);
        painter.setPen(QPen(QColor(t.divider), 1));
        painter.setBrush(row->swatchColor.alpha() == 0 ? NavigatorSupport::faded(t.divider, 0.5)
                                                       : row->swatchColor);
        painter.drawEllipse(swatch);
    }

  private:
    CharactersTab& m_tab;
};

// The list of characters: paints the rows with a divider under each, places the open codex
// over its row, and takes clicks on a header's parts and the keys of a row.
class CharactersTab::List final : public RowListView {
  public:
    explicit List(CharactersTab& tab) : RowListView(&tab), m_tab(tab) {
        // characterListAccessible() recognises the list by this name, so it is set first: setting
        // the accessible name further down may already make Qt ask for the list's interface.
        setObjectName(QStringLiteral("characterList"));
        viewport()->setObjectName(QStringLiteral("characterRows"));
        // Without tracking, moves arrive only while a button is held, and the cursor would not
        // change over the clickable parts.
        viewport()->setMouseTracking(true);
        setAccessibleName(QStringLiteral("Characters"));
        setAccessibleDescription(QStringLiteral(
            "Return opens a character's codex. Alt+Down and Alt+Up go to its next and previous "
            "cue. The menu key picks its highlight color."));
    }

  protected:
    bool event(QEvent* event) override {
        // The cue jumps take Alt+Up and Alt+Down before any window shortcut does.
        if (event->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->modifiers() == Qt::AltModifier &&
                (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
                // Accepting the override makes Qt deliver the key as an ordinary press, which
                // keyPressEvent() then turns into a cue jump.
                event->accept();
                return true;
            }
        }
        return RowListView::event(event);
    }

    // The rows are as wide as the viewport, and the codex may need another height at another
    // width, so a new size calls for a whole new layout and not just a repaint.
    void resizeEvent(QResizeEvent* event) override {
        RowListView::resizeEvent(event);
        m_tab.layOutRows();
    }

    // The codex is a child of the viewport and not part of the painted rows, so it has to be put
    // over its row again once the scroll position has changed.
    void scrollContentsBy(int dx, int dy) override {
        RowListView::scrollContentsBy(dx, dy);
        m_tab.placeDetails();
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        paintRows(painter, event->rect());
        const QColor divider = tabTheme().divider;
        for (const QRect& r : rowRects()) {
            // Row rectangles are in content coordinates and bottom() is the last pixel inside: a
            // row at 0 that is 50 high ends at 49 and its divider lies at 50, in the one pixel
            // that layOutRows() leaves free between rows.
            const int y = r.bottom() + 1 - scrollY();
            if (y >= event->rect().top() && y <= event->rect().bottom()) {
                painter.fillRect(QRect(0, y, viewport()->width(), 1), divider);
            }
        }
    }

    // Tooltips depend on the part under the pointer, not just on the row. Where there is nothing
    // to say, a tooltip still showing is hidden. The event ends here in both cases, so the item
    // view does not put up the model's own tooltip for the row.
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            const int at = rowAt(help->pos());
            if (at >= 0) {
                const QString text =
                    headerPartHelp(partAt(at, help->pos()), m_tab.rows()[std::size_t(at)].stat.cue);
                if (!text.isEmpty()) {
                    QToolTip::showText(help->globalPos(), text, viewport());
                    return true;
                }
            }
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return RowListView::viewportEvent(event);
    }

    // Without a current row, row is null and the key goes to the base class. The snapshot in the
    // model has no controller, so the jump asks the tab for a full row by cue. The menu key and
    // Shift+F10 open the picker with the keyboard in it, which also brings the focus back here
    // when it closes.
    void keyPressEvent(QKeyEvent* event) override {
        const QModelIndex current = currentIndex();
        const Row* row = m_tab.m_model->row(current);
        if (row && event->modifiers() == Qt::AltModifier &&
            (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
            if (const auto character = m_tab.row(row->stat.cue)) {
                character->jumpToCue(event->key() == Qt::Key_Down);
            }
            event->accept();
            return;
        }
        if (row && (event->key() == Qt::Key_Menu ||
                    (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier))) {
            m_tab.openColorPicker(row->stat.cue, true);
            event->accept();
            return;
        }
        RowListView::keyPressEvent(event);
    }

    // Only remembers what was pressed; the action waits for the release on the same part of the
    // same character. The cue is kept and not the row number, because a refresh in between may
    // change the order of the rows. A press of another button, or one beside the rows, leaves
    // nothing remembered.
    void mousePressEvent(QMouseEvent* event) override {
        m_pressed.clear();
        if (event->button() != Qt::LeftButton) {
            return;
        }
        setFocus(Qt::MouseFocusReason);
        const int at = rowAt(event->position().toPoint());
        if (at < 0) {
            return;
        }
        // The keyboard goes on from the row clicked (which is not selected by it).
        selectionModel()->setCurrentIndex(model()->index(at, 0), QItemSelectionModel::NoUpdate);
        m_pressed = m_tab.rows()[std::size_t(at)].stat.cue;
        m_pressPart = partAt(at, event->position().toPoint());
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseMoveEvent(QMouseEvent* event) override {
        const int at = rowAt(event->position().toPoint());
        viewport()->setCursor(at >= 0 && partAt(at, event->position().toPoint()) != Part::none
                                  ? Qt::PointingHandCursor
                                  : Qt::ArrowCursor);
    }
    // The remembered cue is taken out before anything else, so one press leads to at most one
    // action. The test for a row under the pointer has to come before the lookup by its number,
    // which would otherwise use -1. Sliding to another part before letting go cancels the click.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QString pressed = m_pressed;
        m_pressed.clear();
        const int at = rowAt(event->position().toPoint());
        if (pressed.isEmpty() || event->button() != Qt::LeftButton || at < 0 ||
            m_tab.rows()[std::size_t(at)].stat.cue != pressed ||
            partAt(at, event->position().toPoint()) != m_pressPart) {
            return;
        }
        const std::optional<CharacterRow> character = m_tab.row(pressed);
        switch (m_pressPart) {
            case Part::name:
                m_tab.toggle(pressed);
                break;
            case Part::next:
            case Part::previous:
                if (character) {
                    character->jumpToCue(m_pressPart == Part::next);
                }
                break;
            case Part::swatch:
                // A click on the swatch whose picker is open closes it, so the swatch works as a
                // switch; a click on another character's swatch opens a picker for that one.
                if (m_tab.m_picker && m_tab.m_pickerCue == pressed) {
                    m_tab.m_picker->close();
                } else {
                    m_tab.openColorPicker(pressed);
                }
                break;
            case Part::none:
                break;
        }
    }

  private:
    using Part = HeaderPart;

    // The point is made relative to the row's top left corner, as headerParts() describes a header
    // at the origin. The parts end within the header's height, so a point in the lower area of an
    // expanded row belongs to none of them.
    Part partAt(int row, QPoint viewportPoint) const {
        const QPoint inRow = viewportPoint - visualRect(model()->index(row, 0)).topLeft();
        const HeaderParts parts = headerParts(viewport()->width());
        if (parts.next.contains(inRow)) {
            return Part::next;
        }
        if (parts.previous.contains(inRow)) {
            return Part::previous;
        }
        if (parts.swatch.contains(inRow)) {
            return Part::swatch;
        }
        return parts.name.contains(inRow) ? Part::name : Part::none;
    }

    CharactersTab& m_tab;
    QString m_pressed;
    Part m_pressPart = Part::none;
};

// ---------------------------------------------------------------- screen reader

namespace {

class CharacterListAccessible;

// A button of a character's header as a screen reader meets it: named as its tooltip, pressed
// as a click presses it (the colour picker opens with the keys in it, as from the menu key).
class HeaderButtonAccessible final : public QAccessibleInterface,
                                     public QAccessibleActionInterface {
  public:
    HeaderButtonAccessible(QAccessibleInterface* row, CharactersTab& tab, int index,
                           HeaderPart part)
        : m_row(row), m_tab(&tab), m_index(index), m_part(part) {}

    // Buttons are known by row number, and the number may outlive the row when the list gets
    // shorter or the tab is destroyed. The text, the rectangle and the action test this before
    // they read the row.
    bool isValid() const override { return m_tab && m_index < int(m_tab->rows().size()); }
    // The button is painted and has no widget of its own, so there is no object to give; Qt knows
    // it by the id it was registered under.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_row->window(); }
    QAccessibleInterface* parent() const override { return m_row; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? headerPartHelp(m_part, cue()) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const CharactersTab::HeaderParts parts =
            CharactersTab::headerParts(m_tab->listView()->viewport()->width());
        const QRect& box = m_part == HeaderPart::next       ? parts.next
                           : m_part == HeaderPart::previous ? parts.previous
                                                            : parts.swatch;
        // The row's rectangle is already in screen coordinates, so moving the header's part by its
        // corner gives the screen rectangle a reader expects.
        const QRect row = m_row->rect();
        return box.translated(row.topLeft());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        return m_row->state().invisible ? hidden() : QAccessible::State();
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction() || !isValid()) {
            return;
        }
        // The swatch passes true so that the picker takes the keyboard focus and gives it back to
        // the list on closing. The other two differ only in the direction of the jump.
        if (m_part == HeaderPart::swatch) {
            m_tab->openColorPicker(cue(), true);
        } else if (const std::optional<CharacterRow> character = m_tab->row(cue())) {
            character->jumpToCue(m_part == HeaderPart::next);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    static QAccessible::State hidden() {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }
    // Reads the row without a range check, so isValid() has to be true before the call.
    QString cue() const { return m_tab->rows()[std::size_t(m_index)].stat.cue; }

    // Not owned. The row makes its buttons and deletes them in its destructor, so this pointer
    // stays good for as long as the button exists.
    QAccessibleInterface* m_row;
    QPointer<CharactersTab> m_tab;
    int m_index;
    HeaderPart m_part;
};

// A character's row: its line for a name, "Character" for a description, selected and focused
// as the list's own rows are, with the buttons its header shows inside it.
class CharacterRowAccessible final : public QAccessibleInterface,
                                     public QAccessibleActionInterface {
  public:
    CharacterRowAccessible(QAccessibleInterface* list, CharactersTab& tab, int index)
        : m_list(list), m_tab(&tab), m_index(index) {
        // Registered in the order in which they stand from left to right, which is also the order
        // of the child numbers. Registering gives the objects to Qt, so the destructor removes
        // them by id and does not delete the pointers itself.
        for (const HeaderPart part : {HeaderPart::next, HeaderPart::previous, HeaderPart::swatch}) {
            m_buttons.push_back(QAccessible::registerAccessibleInterface(
                new HeaderButtonAccessible(this, tab, index, part)));
        }
    }
    ~CharacterRowAccessible() override {
        for (const QAccessible::Id id : m_buttons) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    bool isValid() const override { return m_tab && m_index < int(m_tab->rows().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list->window(); }
    QAccessibleInterface* parent() const override { return m_list; }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < int(m_buttons.size())
                   ? QAccessible::accessibleInterface(m_buttons[std::size_t(index)])
                   : nullptr;
    }
    int childCount() const override { return int(m_buttons.size()); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < m_buttons.size(); ++i) {
            if (QAccessible::accessibleInterface(m_buttons[i]) == child) {
                return int(i);
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (child(i)->rect().contains(x, y)) {
                return child(i);
            }
        }
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) {
            return {};
        }
        switch (t) {
            case QAccessible::Name:
                return index().data(Qt::AccessibleTextRole).toString();
            case QAccessible::Description:
                return index().data(Qt::AccessibleDescriptionRole).toString();
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        QAbstractItemView* view = m_tab->listView();
        // For an expanded row this takes in the codex as well as the header, since layOutRows()
        // gives such a row the height of both. The view answers in viewport coordinates, hence the
        // mapping to the screen.
        const QRect row = view->visualRect(index());
        return QRect(view->viewport()->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    // Selected and focused are told apart because they can differ: a click makes a row current
    // without selecting it. A row scrolled wholly out of the viewport is reported as invisible,
    // and its buttons take that over.
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        QAbstractItemView* view = m_tab->listView();
        state.selectable = true;
        state.selected = view->selectionModel()->isSelected(index());
        state.focusable = true;
        state.focused = view->hasFocus() && view->currentIndex() == index();
        state.invisible = !view->viewport()->rect().intersects(view->visualRect(index()));
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    // Selecting and unselecting the row, as Space does.
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override {
        if (name == toggleAction() && isValid()) {
            m_tab->listView()->selectionModel()->select(index(), QItemSelectionModel::Toggle);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // Made at each use and not stored, because a refresh replaces the model's rows while this
    // object lives on. The object stands for a position in the list, so after a new sort it speaks
    // of the character now at that position.
    QModelIndex index() const { return m_tab->listView()->model()->index(m_index, 0); }

    QAccessibleInterface* m_list;
    QPointer<CharactersTab> m_tab;
    int m_index;
    std::vector<QAccessible::Id> m_buttons;
};

// The list of characters: its rows as list items, each made once and kept while the list lives.
class CharacterListAccessible final : public QAccessibleWidget {
  public:
    CharacterListAccessible(QWidget* list, CharactersTab& tab)
        : QAccessibleWidget(list, QAccessible::List), m_tab(&tab) {}
    // The rows were handed to Qt on registration, so they are given back by id here; their own
    // destructors then remove the header buttons.
    ~CharacterListAccessible() override {
        for (const auto& [index, id] : m_rows) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return m_tab ? int(m_tab->rows().size()) : 0; }
    // Makes a row's interface at the first request and keeps it, so that asking again for the same
    // number gives the same object. The map is mutable because Qt's method is const, and the cast
    // is needed since the row keeps a pointer to its parent that is not const. When the list
    // shrinks, rows past the end stay in the map but are no longer handed out.
    QAccessibleInterface* child(int index) const override {
        if (!m_tab || index < 0 || index >= childCount()) {
            return nullptr;
        }
        auto found = m_rows.find(index);
        if (found == m_rows.end()) {
            auto* row = new CharacterRowAccessible(const_cast<CharacterListAccessible*>(this),
                                                   *m_tab, index);
            found = m_rows.emplace(index, QAccessible::registerAccessibleInterface(row)).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    // Searches the rows made so far, which is enough, as a caller can only hold a row that child()
    // has made. One kept from a longer list is answered with -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : m_rows) {
            if (QAccessible::accessibleInterface(id) == child) {
                return index < childCount() ? index : -1;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* row = child(i);
            if (row->rect().contains(x, y)) {
                return row;
            }
        }
        return nullptr;
    }

  private:
    QPointer<CharactersTab> m_tab;
    mutable std::map<int, QAccessible::Id> m_rows;
};

QAccessibleInterface* characterListAccessible(const QString& className, QObject* object) {
    // Qt asks an installed factory about objects of many classes, so null is the usual answer and
    // leaves the object to the other factories. The list class declares no meta-object of its own
    // and therefore appears under the name of its base; other views with that base are sorted out
    // by the parent and the object name below.
    if (object == nullptr ||
        className != QLatin1String(RowListView::staticMetaObject.className())) {
        return nullptr;
    }
    // Asked for as soon as the list is made (its name is set in its constructor): by its name
    // under its tab, not by the tab's pointer to it, which is set only afterwards.
    auto* tab = qobject_cast<CharactersTab*>(object->parent());
    if (tab == nullptr || object->objectName() != QLatin1String("characterList")) {
        return nullptr;
    }
    return new CharacterListAccessible(static_cast<QWidget*>(object), *tab);
}

}  // namespace

// ---------------------------------------------------------------- tab

CharactersTab::CharactersTab(EditorController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    // A static local runs this once in the life of the program, however many tabs are made, so the
    // factory is not installed twice. It has to come before the list is created, whose interface
    // it supplies.
    static const bool accessible = [] {
        QAccessible::installFactory(characterListAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("charactersTab"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 8, 14, 8);
    QLabel* sort = FormParts::caption(QStringLiteral("Sort"), 9, true, this);
    QFont sortFont = sort->font();
    sortFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    sort->setFont(sortFont);
    header->addWidget(sort);
    header->addStretch();
    m_sortButton = new QToolButton(this);
    m_sortButton->setObjectName(QStringLiteral("sortMenu"));
    m_sortButton->setPopupMode(QToolButton::InstantPopup);
    m_sortButton->setAutoRaise(true);
    m_sortButton->setFont(NavigatorSupport::font(11));
    m_sortButton->setAccessibleDescription(QStringLiteral("Sort"));
    auto* menu = new QMenu(m_sortButton);
    for (const CharacterSortOption option :
         {CharacterSortOption::appearance, CharacterSortOption::lines, CharacterSortOption::gender,
          CharacterSortOption::age}) {
        QAction* action = menu->addAction(title(option));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, option] { setSortBy(option); });
    }
    // The marks are set as the menu opens, so they follow m_sortBy however it was changed. An
    // action's position is compared with the number of the option, so the actions above must be
    // added in the order of the enum's values.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        const QList<QAction*> actions = menu->actions();
        for (int i = 0; i < actions.size(); ++i) {
            actions[i]->setChecked(i == int(m_sortBy));
        }
    });
    m_sortButton->setMenu(menu);
    header->addWidget(m_sortButton);
    stack->addLayout(header);
    auto* rule = new QWidget(this);
    rule->setObjectName(QStringLiteral("rule"));
    rule->setFixedHeight(1);
    stack->addWidget(rule);

    m_model = new Rows(this);
    m_list = new List(*this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new Delegate(*this));
    connect(m_list, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (const Row* row = m_model->row(index)) {
            activate(row->stat.cue);
        }
    });
    stack->addWidget(m_list, 1);
    // The codex lies over the expanded row; after the list in the focus chain, so Tab goes from
    // the list into its fields.
    m_details = new CharacterDetails(controller, m_list->viewport());
    m_details->hide();
    connect(m_details, &CharacterDetails::heightChanged, this, &CharactersTab::layOutRows);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(16, 32, 16, 32);
    empty->setSpacing(10);
    empty->addStretch();
    auto* symbol = new QLabel(m_empty);
    symbol->setPixmap(
        SymbolPainter::icon(QStringLiteral("person.crop.circle"), tabTheme().chromeMutedText, 28)
            .pixmap(28, 28));
    symbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(symbol);
    auto* none = new QLabel(QStringLiteral("No Characters Yet"), m_empty);
    none->setFont(NavigatorSupport::font(13, QFont::DemiBold));
    none->setAlignment(Qt::AlignCenter);
    empty->addWidget(none);
    QLabel* hint = FormParts::caption(
        QStringLiteral("Characters appear here automatically as you write dialogue."), 11, false,
        m_empty);
    hint->setAlignment(Qt::AlignCenter);
    empty->addWidget(hint);
    empty->addStretch();
    // The list and this widget have the same stretch because they share one place: refresh() shows
    // the list when there are rows and the empty state when there are none.
    stack->addWidget(m_empty, 1);

    if (controller) {
        // One edit can send more than one of these signals. They go to scheduleRefresh() and not
        // straight to refresh(), so the statistics are computed once for the lot.
        for (auto signal :
             {&EditorController::dirtyTickChanged, &EditorController::characterDataChanged,
              &EditorController::outlineChanged}) {
            connect(controller, signal, this, &CharactersTab::scheduleRefresh);
        }
    }
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, [this] {
        FormParts::applyTheme(this, tabTheme());
        update();
        m_list->viewport()->update();
    });
    FormParts::applyTheme(this, tabTheme());
    // Must stay last: it touches the sort button, the model, the list, the codex and the empty
    // state, which all have to exist by now.
    refresh();
}

QString CharactersTab::title(CharacterSortOption option) {
    switch (option) {
        case CharacterSortOption::appearance:
            return QStringLiteral("Order of Appearance");
        case CharacterSortOption::lines:
            return QStringLiteral("Number of Lines");
        case CharacterSortOption::gender:
            return QStringLiteral("Gender");
        case CharacterSortOption::age:
            return QStringLiteral("Age");
    }
    return QString();
}

// Works on its arguments alone and returns the list in the new order. The sorts are stable, so
// characters who compare equal keep the order in which they came in; for the gender and age
// options the cue decides first between equal values.
std::vector<CharacterStats> CharactersTab::sorted(std::vector<CharacterStats> stats,
                                                  CharacterSortOption option,
                                                  const std::map<QString, CharacterInfo>& data) {
    // Takes a pointer to the member, so one lookup serves both gender and age. A character without
    // a record gives an empty optional, the same as a record whose field is not filled in.
    const auto field = [&](const CharacterStats& s, std::optional<QString> CharacterInfo::*f) {
        const auto found = data.find(s.cue);
        return found == data.end() ? std::optional<QString>() : found->second.*f;
    };
    switch (option) {
        case CharacterSortOption::appearance:
            std::stable_sort(stats.begin(), stats.end(), [](const auto& a, const auto& b) {
                return a.firstCueLocation < b.firstCueLocation;
            });
            break;
        case CharacterSortOption::lines:
            std::stable_sort(stats.begin(), stats.end(), [](const auto& a, const auto& b) {
                // The larger count comes first. Equal counts are not settled by name but keep the
                // incoming order.
                return a.dialogueCount > b.dialogueCount;
            });
            break;
        case CharacterSortOption::gender:
            std::stable_sort(stats.begin(), stats.end(), [&](const auto& a, const auto& b) {
                const QString ga = field(a, &CharacterInfo::gender).value_or(QString());
                const QString gb = field(b, &CharacterInfo::gender).value_or(QString());
                if (ga != gb) {
                    return text::composedLess(ga, gb);
                }
                return text::composedLess(a.cue, b.cue);
            });
            break;
        case CharacterSortOption::age:
            std::stable_sort(stats.begin(), stats.end(), [&](const auto& a, const auto& b) {
                // Compared as numbers, so "7" comes before "40", which comparing text would
                // reverse. A missing or unreadable age has the key 0: with the ages "40", none and
                // "7" the order is none, 7, 40.
                const std::int64_t ka = ageKey(field(a, &CharacterInfo::age));
                const std::int64_t kb = ageKey(field(b, &CharacterInfo::age));
                if (ka != kb) {
                    return ka < kb;
                }
                return text::composedLess(a.cue, b.cue);
            });
            break;
    }
    return stats;
}

// Goes through the whole text at each call, which is a reason to gather change signals before
// refreshing. Without a controller or an engine the list is empty, and the tab then shows its
// empty state.
std::vector<CharacterStats> CharactersTab::sortedStats() const {
    const EditorEngine* document = m_controller ? m_controller->engine() : nullptr;
    if (!document) {
        return {};
    }
    return sorted(CharacterStatistics::compute(document->textStorage()), m_sortBy,
                  m_controller->characterData());
}

CharactersTab::HeaderParts CharactersTab::headerParts(int width) {
    // 14 at the sides and 8 above and below; from the right the swatch, then the previous and
    // the next cue buttons, 8 apart; the name takes what is left.
    HeaderParts parts;
    // Positions are worked out from the right edge. With a width of 300 the swatch covers 270 to
    // 285, the previous button starts at 240, the next button at 210, and the name runs from 14 to
    // 201. The name's width is the row's width less 112 and stops at 0 in a narrower row, so its
    // rectangle never has a negative width.
    const int middle = headerHeight / 2;
    const int right = width - 14;
    parts.swatch = QRect(right - 16, middle - 8, 16, 16);
    parts.previous = QRect(parts.swatch.left() - 8 - 22, middle - 11, 22, 22);
    parts.next = QRect(parts.previous.left() - 8 - 22, middle - 11, 22, 22);
    parts.name = QRect(14, 8, std::max(0, parts.next.left() - 8 - 14), headerHeight - 16);
    return parts;
}

void CharactersTab::setSortBy(CharacterSortOption option) {
    if (option == m_sortBy) {
        return;
    }
    m_sortBy = option;
    refresh();
}

// One optional cue holds the open row, so opening a character closes the one before. The cue is
// kept even when its character vanishes from the script; if the character is found again by a
// later refresh, its row opens by itself.
void CharactersTab::toggle(const QString& cue) {
    if (m_expandedCue == cue) {
        m_expandedCue.reset();
    } else {
        m_expandedCue = cue;
    }
    refresh();
}

void CharactersTab::activate(const QString& cue) {
    toggle(cue);
}

const std::vector<CharactersTab::Row>& CharactersTab::rows() const {
    return m_model->rows();
}

// Builds a full row, with the controller, from the snapshot in the model. It is returned by value,
// so it may be kept across a refresh, and a cue that is no longer listed gives nothing, which
// callers have to expect.
std::optional<CharacterRow> CharactersTab::row(const QString& cue) const {
    for (const Row& row : rows()) {
        if (row.stat.cue == cue) {
            return CharacterRow(m_controller, row.stat, row.total);
        }
    }
    return std::nullopt;
}

QAbstractItemView* CharactersTab::listView() const {
    return m_list;
}

std::optional<QRect> CharactersTab::rowRect(const QString& cue) const {
    const std::vector<Row>& list = rows();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].stat.cue == cue) {
            const QRect r = m_list->visualRect(m_model->index(int(i)));
            if (!r.isNull()) {
                return r;
            }
        }
    }
    return std::nullopt;
}

// Runs the refresh when control returns to the event loop, so several signals from one edit cost
// one pass. A direct refresh() in the meantime clears the flag, and the waiting timer then finds
// nothing left to do.
void CharactersTab::scheduleRefresh() {
    if (m_refreshPending) {
        return;
    }
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending) {
            refresh();
        }
    });
}

void CharactersTab::refresh() {
    m_refreshPending = false;
    m_sortButton->setText(title(m_sortBy));
    const std::vector<CharacterStats> stats = sortedStats();
    // The total is needed before a row can be made, since a row's share is measured against it. It
    // covers the characters listed, so the unrounded shares add up to 100 as long as someone has a
    // line.
    std::int64_t total = 0;
    for (const CharacterStats& s : stats) {
        total += s.dialogueCount;
    }
    std::vector<Row> fresh;
    fresh.reserve(stats.size());
    const CharacterRow* expanded = nullptr;
    std::optional<CharacterRow> expandedRow;
    for (const CharacterStats& s : stats) {
        const CharacterRow character(m_controller, s, total);
        fresh.push_back(
            Row{s, total, m_expandedCue == s.cue, character.swatchId(), character.swatchColor()});
        if (m_expandedCue == s.cue) {
            expandedRow = character;
            expanded = &*expandedRow;
        }
    }
    // Rows of the same character stay; only those that look different are painted again (an
    // edit above a character's cues moves them in the text, which its header does not show).
    m_model->replace(
        std::move(fresh), [](const Row& a, const Row& b) { return a.stat.cue == b.stat.cue; },
        [](const Row& a, const Row& b) {
            return a.stat.cue == b.stat.cue && a.stat.dialogueCount == b.stat.dialogueCount &&
                   a.total == b.total && a.expanded == b.expanded && a.swatchId == b.swatchId &&
                   a.swatchColor == b.swatchColor;
        });
    if (expanded) {
        if (!m_details->row() || m_details->row()->stat().cue != expanded->stat().cue) {
            // Another character opened: its codex starts at the top of its fields.
            m_details->hide();
        }
        // The model must hold the new rows before this call: display() ends with heightChanged,
        // which lays out the rows straight away from the model's contents.
        m_details->display(*expanded);
    } else if (m_details->isVisible()) {
        // Hiding a widget that holds the keyboard focus would let Qt pass it to some other widget,
        // so it goes to the list first. When no widget has the focus, the test is false and
        // nothing moves.
        if (m_details->isAncestorOf(QApplication::focusWidget())) {
            m_list->setFocus();
        }
        m_details->hide();
    }
    // display() has already led to a layout when a row is open; this call serves the case in which
    // none is, where the rows below a codex just closed have to move up.
    layOutRows();
    m_list->setVisible(!rows().empty());
    m_empty->setVisible(rows().empty());
    update();
}

// Stacks the rows in content coordinates, with one free pixel after each for the divider. With
// headers of, say, 50 and a codex of 200, three rows of which the second is open start at 0, 51
// and 302. The height of the codex counts only for the expanded row, although the codex keeps its
// last character after closing.
void CharactersTab::layOutRows() {
    const std::vector<Row>& list = rows();
    const int width = m_list->viewport()->width();
    int detailsHeight = 0;
    if (m_details->row()) {
        // heightForWidth() gives -1 when the layout's height does not depend on its width; the
        // size hint is used in that case.
        const int forWidth = m_details->heightForWidth(width);
        detailsHeight = forWidth >= 0 ? forWidth : m_details->sizeHint().height();
    }
    std::vector<QRect> rects;
    rects.reserve(list.size());
    int y = 0;
    for (const Row& row : list) {
        const int height = headerHeight + (row.expanded ? detailsHeight : 0);
        rects.emplace_back(0, y, width, height);
        y += height + 1;  // the divider under the row
    }
    const std::vector<QRect> before = m_list->rowRects();
    m_list->setRowRects(std::move(rects), y);
    // Repainting is left out when no row has moved or changed size, as after most keystrokes in a
    // codex field. The codex is placed again in either case.
    if (m_list->rowRects() != before) {
        m_list->viewport()->update();
    }
    placeDetails();
}

// Lays the codex over its row, from below the header to the row's end. Both conditions are needed:
// while the open row is changing, the codex may still hold the former character, and without the
// comparison of cues that character's fields would appear under the wrong name. If no row
// qualifies, the codex is hidden.
void CharactersTab::placeDetails() {
    const std::vector<Row>& list = rows();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].expanded && m_details->row() &&
            m_details->row()->stat().cue == list[i].stat.cue) {
            const QRect r = m_list->visualRect(m_model->index(int(i)));
            m_details->setGeometry(r.left(), r.top() + headerHeight, r.width(),
                                   r.height() - headerHeight);
            m_details->show();
            return;
        }
    }
    m_details->hide();
}

void CharactersTab::openColorPicker(const QString& cue, bool fromKeyboard) {
    if (m_picker) {
        m_picker->close();
    }
    const std::optional<CharacterRow> character = row(cue);
    const std::optional<QRect> rect = rowRect(cue);
    if (!character || !rect) {
        return;
    }
    m_list->scrollTo(
        m_model->index(int(std::find_if(rows().begin(), rows().end(),
                                        [&](const Row& r) { return r.stat.cue == cue; }) -
                           rows().begin())));
    // A popup closes on Escape or a click outside it, and the attribute below deletes it then. It
    // is built anew at each opening, so it takes the theme and the character's colour of that
    // moment.
    auto* picker = new QFrame(this, Qt::Popup);
    picker->setObjectName(QStringLiteral("colorPicker"));
    picker->setAccessibleName(QStringLiteral("Highlight Color"));
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setFixedWidth(180);
    picker->setStyleSheet(QStringLiteral("#colorPicker { background: %1; border: 1px solid %2; }")
                              .arg(css(tabTheme().panelBackground), css(tabTheme().divider)));
    auto* stack = new QVBoxLayout(picker);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    QLabel* title = FormParts::caption(QStringLiteral("Highlight Color"), 10, false, picker);
    QFont titleFont = NavigatorSupport::font(10, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(css(tabTheme().chromeMutedText)));
    stack->addWidget(title);
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    const std::vector<HighlightSwatch>& palette = HighlightPalette::swatches();
    const QString current = character->swatchId();
    QWidget* currentCell = nullptr;
    // Rounds up to whole rows of five: 12 swatches give (12 + 4) / 5 = 3 rows with 15 places. The
    // three places left over are filled with blank widgets of a cell's size, which keeps the
    // columns even.
    const int gridRows = int((palette.size() + 4) / 5);
    for (int i = 0; i < gridRows * 5; ++i) {
        if (std::size_t(i) >= palette.size()) {
            auto* space = new QWidget(picker);
            space->setFixedSize(22, 22);
            grid->addWidget(space, i / 5, i % 5);
            continue;
        }
        const HighlightSwatch& swatch = palette[std::size_t(i)];
        auto* cell = new SwatchButton(picker, 22, true);
        cell->setObjectName(QStringLiteral("swatch.") + swatch.id);
        cell->setToolTip(swatch.id);
        cell->setAccessibleName(swatch.id);
        cell->setCheckable(true);
        cell->setChecked(swatch.id == current);
        cell->set(swatch.display, swatch.id == QLatin1String("None"), swatch.id == current);
        // Stays null when the stored colour has no swatch in the palette; no cell is then marked,
        // and none is given the focus below.
        if (swatch.id == current) {
            currentCell = cell;
        }
        const QString id = swatch.id;
        // Looks the character up again at the click, because the list may have been refreshed
        // while the popup was open. If the cue has gone, nothing is stored and the picker just
        // closes. The cue and the id are held by value, as the arguments do not outlive this
        // method.
        connect(cell, &QToolButton::clicked, this, [this, cue, id, picker] {
            if (std::optional<CharacterRow> target = row(cue)) {
                target->setHighlightColor(id);
            }
            picker->close();
        });
        grid->addWidget(cell, i / 5, i % 5);
    }
    stack->addLayout(grid);
    m_picker = picker;
    m_pickerCue = cue;
    picker->adjustSize();
    const QRect swatch = headerParts(rect->width()).swatch.translated(rect->topLeft());
    const QPoint below =
        m_list->viewport()->mapToGlobal(QPoint(swatch.center().x(), swatch.bottom() + 1));
    picker->move(below.x() - picker->width() / 2, below.y() + 4);
    // Back in the list when the picker closes, from a choice or Escape, once the popup is gone.
    if (fromKeyboard) {
        // The list is the context of both the connection and the timer, so nothing runs if the
        // list is destroyed before the picker or before the timer fires.
        connect(picker, &QObject::destroyed, m_list, [this] {
            QTimer::singleShot(0, m_list, [this] {
                m_list->activateWindow();
                m_list->setFocus(Qt::PopupFocusReason);
            });
        });
    }
    picker->show();
    // Opened with the keys, the picker starts on the present colour. Opened with the mouse, it
    // leaves the focus where Qt puts it.
    if (fromKeyboard && currentCell) {
        currentCell->setFocus(Qt::PopupFocusReason);
    }
}

void CharactersTab::paintEvent(QPaintEvent*) {
    // The rule under the header.
    QPainter painter(this);
    const QColor divider = tabTheme().divider;
    // The rule widget keeps a one-pixel place in the layout, and the tab paints its colour there.
    // It is found by the object name given in the constructor, so the two names have to match.
    if (QWidget* rule = findChild<QWidget*>(QStringLiteral("rule"))) {
        painter.fillRect(rule->geometry(), divider);
    }
}

}  // namespace vivevod
