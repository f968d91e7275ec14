/*
 * Builds the find bar's rows and ties them to the coordinator in both directions. A user action
 * calls a coordinator setter or operation; the coordinator then emits changed(), and refresh()
 * copies its state back into the controls. The connections use signals that only user actions
 * raise, so this copying back starts no new search. Key presses take a second path: an event
 * filter on the focusable controls hands them to handleKey() before the control sees them. build()
 * has to run before themeChanged() and refresh(), which use the controls it creates.
 */
#include "find/FindBarView.h"

#include "find/FindCoordinator.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "windowing/GlassBackground.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vivevod {

namespace {

// A small button showing the freedesktop icon `iconName`, or `fallback` text without one; a
// screen reader says `name`. Its key is in the tooltip, so the Tab key passes it by.
QToolButton* symbolButton(QWidget* parent, const char* iconName, const QString& fallback,
                          const QString& name, const QString& toolTip) {
    auto* button = new QToolButton(parent);
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(iconName));
    if (icon.isNull()) {
        button->setText(fallback);
    } else {
        button->setIcon(icon);
    }
    button->setToolTip(toolTip);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A search option: the Tab key reaches it and Space toggles it; a screen reader says `name`.
QToolButton* toggleButton(QWidget* parent, const QString& label, const QString& name,
                          const QString& toolTip) {
    auto* button = new QToolButton(parent);
    button->setText(label);
    button->setCheckable(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::TabFocus);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(9);
    button->setFont(font);
    return button;
}

// Puts a horizontal layout without margins on `owner`, so that the spacing around the rows comes
// from the bar's outer layout alone.
QHBoxLayout* row(QWidget* owner) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return layout;
}

}  // namespace

// The dual dialogue kinds are not offered: the coordinator's filter lets them pass under dialogue,
// character and parenthetical. The list is built once and shared, and its order is the menu's
// order.
const std::vector<ElementType>& FindBarView::filterKinds() {
    static const std::vector<ElementType> kinds = {
        ElementType::action,   ElementType::sceneHeading,  ElementType::character,
        ElementType::dialogue, ElementType::parenthetical, ElementType::transition,
        ElementType::lyric,    ElementType::synopsis,      ElementType::section,
    };
    return kinds;
}

QString FindBarView::displayName(ElementType type) {
    switch (type) {
        case ElementType::action:
            return QStringLiteral("Action");
        case ElementType::sceneHeading:
            return QStringLiteral("Scene Heading");
        case ElementType::character:
            return QStringLiteral("Character");
        case ElementType::dialogue:
            return QStringLiteral("Dialogue");
        case ElementType::parenthetical:
            return QStringLiteral("Parenthetical");
        case ElementType::transition:
            return QStringLiteral("Transition");
        case ElementType::lyric:
            return QStringLiteral("Lyric");
        case ElementType::synopsis:
            return QStringLiteral("Synopsis");
        case ElementType::section:
            return QStringLiteral("Section");
        default:
            // Kinds the menu does not offer have no wording of their own here and show their raw
            // value.
            return rawValue(type);
    }
}

FindBarView::FindBarView(FindCoordinator& coordinator, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator) {
    setObjectName(QStringLiteral("findBar"));
    setMaximumWidth(maximumWidth);
    build();
    // With `this` as the context object, both connections end when the bar is destroyed.
    connect(&m_coordinator, &FindCoordinator::changed, this, [this] { refresh(); });
    connect(&ThemeStore::shared(), &ThemeStore::currentChanged, this, [this] { themeChanged(); });
    themeChanged();
    refresh();
}

FindBarView::~FindBarView() = default;

// Creates the controls, sets their Tab order and connects them. It leaves the state they show to
// refresh(), so nothing here reads the query, the options or the filters. It must run once only,
// since it installs the bar's layout.
void FindBarView::build() {
    // The glass is a plain child outside the layout: lower() puts it behind the rows, and
    // resizeEvent() keeps it as large as the bar.
    m_glass = new GlassBackground(10, std::nullopt, this);
    m_glass->lower();
    auto* shadow = new QGraphicsDropShadowEffect(this);
    // The alpha is a whole number from 0 to 255: 0.22 * 255 is 56.1, cut to 56.
    shadow->setColor(QColor(0, 0, 0, int(0.22 * 255)));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 5, 8, 5);
    rows->setSpacing(2);

    // Find row.
    auto* findRow = new QWidget(this);
    QHBoxLayout* find = row(findRow);
    // The variation selector U+FE0E asks for the plain text form of the magnifier instead of the
    // coloured emoji, so that it can take the label's ink.
    auto* magnifier = new QLabel(QStringLiteral("\U0001F50D\uFE0E"), findRow);
    magnifier->setObjectName(QStringLiteral("secondary"));
    // Pictures and fields read as words: the placeholder only describes a field.
    magnifier->setAccessibleName(QStringLiteral("Search"));
    find->addWidget(magnifier);
    m_query = new QLineEdit(findRow);
    m_query->setPlaceholderText(QStringLiteral("Find"));
    m_query->setAccessibleName(QStringLiteral("Find"));
    m_query->setMaximumWidth(240);
    m_query->setClearButtonEnabled(false);
    find->addWidget(m_query);
    m_case = toggleButton(findRow, QStringLiteral("Aa"), QStringLiteral("Match case"),
                          QStringLiteral("Match case"));
    m_word = toggleButton(findRow, QStringLiteral("W"), QStringLiteral("Whole words"),
                          QStringLiteral("Match whole word"));
    m_regex = toggleButton(
        findRow, QStringLiteral(".*"), QStringLiteral("Regular expression"),
        QStringLiteral("Regular expression (capture groups expand as $1, $2, \u2026 in Replace)"));
    find->addWidget(m_case);
    find->addWidget(m_word);
    find->addWidget(m_regex);
    find->addStretch(1);
    m_status = new QLabel(findRow);
    m_status->setObjectName(QStringLiteral("findStatus"));
    find->addWidget(m_status);
    m_previous =
        symbolButton(findRow, "go-up", QStringLiteral("\u2303"), QStringLiteral("Previous match"),
                     QStringLiteral("Previous match (Shift+Ctrl+G)"));
    m_next = symbolButton(findRow, "go-down", QStringLiteral("\u2304"),
                          QStringLiteral("Next match"), QStringLiteral("Next match (Ctrl+G)"));
    m_replaceToggle =
        symbolButton(findRow, "edit-find-replace", QStringLiteral("\u21C4"),
                     QStringLiteral("Replace"), QStringLiteral("Toggle replace (Ctrl+Alt+F)"));
    m_replaceToggle->setCheckable(true);
    m_close = symbolButton(findRow, "window-close", QStringLiteral("\u2715"),
                           QStringLiteral("Close"), QStringLiteral("Close (Esc)"));
    find->addWidget(m_previous);
    find->addWidget(m_next);
    find->addWidget(m_replaceToggle);
    find->addWidget(m_close);
    rows->addWidget(findRow);

    // Scope row.
    auto* scopeRow = new QWidget(this);
    QHBoxLayout* scope = row(scopeRow);
    auto* in = new QLabel(QStringLiteral("In"), scopeRow);
    QFont small = in->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    in->setFont(small);
    scope->addWidget(in);
    m_element = new QComboBox(scopeRow);
    m_element->setObjectName(QStringLiteral("elementMenu"));
    m_element->setMaximumWidth(140);
    m_element->setFocusPolicy(Qt::TabFocus);
    m_element->setAccessibleName(QStringLiteral("Element filter"));
    m_element->addItem(QStringLiteral("Any element"));
    // The separator counts as an item: "Any element" is index 0, the separator 1 and the first
    // kind 2. This is why the code looks kinds up by their item data and not by their place in
    // filterKinds().
    m_element->insertSeparator(1);
    for (const ElementType kind : filterKinds()) {
        // The raw value travels as item data; the handler below turns it back into a kind, and
        // refresh() finds the entry by it.
        m_element->addItem(displayName(kind), rawValue(kind));
    }
    scope->addWidget(m_element);
    m_character = new QComboBox(scopeRow);
    m_character->setObjectName(QStringLiteral("characterMenu"));
    m_character->setMaximumWidth(140);
    m_character->setFocusPolicy(Qt::TabFocus);
    m_character->setAccessibleName(QStringLiteral("Character filter"));
    // This entry carries no data, which is how the handler below tells it from a name.
    m_character->addItem(QStringLiteral("Any character"));
    scope->addWidget(m_character);
    m_clearFilters =
        symbolButton(scopeRow, "edit-clear", QStringLiteral("\u2298"),
                     QStringLiteral("Clear scope filters"), QStringLiteral("Clear scope filters"));
    scope->addWidget(m_clearFilters);
    scope->addStretch(1);
    rows->addWidget(scopeRow);

    // Replace row.
    m_replaceRow = new QWidget(this);
    QHBoxLayout* replace = row(m_replaceRow);
    auto* arrow = new QLabel(QStringLiteral("\u2192"), m_replaceRow);
    arrow->setAccessibleName(QStringLiteral("Replace with"));
    replace->addWidget(arrow);
    m_replace = new QLineEdit(m_replaceRow);
    m_replace->setPlaceholderText(QStringLiteral("Replace"));
    m_replace->setAccessibleName(QStringLiteral("Replace"));
    m_replace->setMaximumWidth(240);
    replace->addWidget(m_replace);
    replace->addStretch(1);
    m_replaceOne = new QPushButton(QStringLiteral("Replace"), m_replaceRow);
    m_replaceOne->setToolTip(QStringLiteral("Replace the current match"));
    // A single "&" would mark a mnemonic and show as an underline.
    m_replaceAndFind = new QPushButton(QStringLiteral("&& Find"), m_replaceRow);
    m_replaceAndFind->setToolTip(QStringLiteral("Replace then jump to next (Ctrl+Alt+E)"));
    m_replaceAll = new QPushButton(QStringLiteral("All"), m_replaceRow);
    m_replaceAll->setToolTip(QStringLiteral("Replace every match"));
    m_replaceAndFind->setAccessibleName(QStringLiteral("Replace and Find"));
    m_replaceAll->setAccessibleName(QStringLiteral("Replace All"));
    // The Tab key reaches them; Space presses them, and Return too (the window presses a focused
    // button on Return), while Return in a field stays the field's own key.
    for (QPushButton* button : {m_replaceOne, m_replaceAndFind, m_replaceAll}) {
        button->setFocusPolicy(Qt::TabFocus);
        button->setAutoDefault(false);
        replace->addWidget(button);
    }
    rows->addWidget(m_replaceRow);

    // The Tab order: the find field, its options, the replace field and its buttons.
    QWidget::setTabOrder(m_query, m_case);
    QWidget::setTabOrder(m_case, m_word);
    QWidget::setTabOrder(m_word, m_regex);
    QWidget::setTabOrder(m_regex, m_element);
    QWidget::setTabOrder(m_element, m_character);
    QWidget::setTabOrder(m_character, m_replace);
    QWidget::setTabOrder(m_replace, m_replaceOne);
    QWidget::setTabOrder(m_replaceOne, m_replaceAndFind);
    QWidget::setTabOrder(m_replaceAndFind, m_replaceAll);

    // What the controls do.
    FindCoordinator& c = m_coordinator;
    // textEdited reports typing but not setText(), so refresh() can write the field without
    // starting a search. The setter must come before search(), which reads the stored query.
    connect(m_query, &QLineEdit::textEdited, this, [&c](const QString& text) {
        c.setQuery(text);
        c.search();
    });
    connect(m_query, &QLineEdit::returnPressed, this, [&c] { c.next(); });
    // The button means "match case" while the coordinator stores the opposite, so the value is
    // inverted here and again in refresh(). clicked, unlike toggled, is not emitted by the
    // setChecked() calls there.
    connect(m_case, &QToolButton::clicked, this, [&c](bool on) {
        c.setCaseInsensitive(!on);
        c.search();
    });
    connect(m_word, &QToolButton::clicked, this, [&c](bool on) {
        c.setWholeWord(on);
        c.search();
    });
    connect(m_regex, &QToolButton::clicked, this, [&c](bool on) {
        c.setUseRegex(on);
        c.search();
    });
    connect(m_previous, &QToolButton::clicked, this, [&c] { c.prev(); });
    connect(m_next, &QToolButton::clicked, this, [&c] { c.next(); });
    connect(m_replaceToggle, &QToolButton::clicked, this,
            [&c] { c.setReplaceVisible(!c.replaceVisible()); });
    connect(m_close, &QToolButton::clicked, this, [&c] { c.dismiss(); });
    // activated is emitted for a choice by the user, even of the entry already shown, but not for
    // the setCurrentIndex() calls in refresh().
    connect(m_element, &QComboBox::activated, this, [this, &c](int index) {
        const QString raw = m_element->itemData(index).toString();
        // "Any element" has no data, which reads as an empty string and removes the filter.
        c.setElementTypeFilter(raw.isEmpty() ? std::nullopt : elementTypeFromRawValue(raw));
        c.search();
    });
    connect(m_character, &QComboBox::activated, this, [this, &c](int index) {
        const QVariant name = m_character->itemData(index);
        // The test is for missing data and not for empty text, so only "Any character" removes the
        // filter.
        c.setCharacterFilter(name.isValid() ? std::optional<QString>(name.toString())
                                            : std::nullopt);
        c.search();
    });
    // Both filters go before the single search, so that the matches are not computed with one of
    // them still set.
    connect(m_clearFilters, &QToolButton::clicked, this, [&c] {
        c.setElementTypeFilter(std::nullopt);
        c.setCharacterFilter(std::nullopt);
        c.search();
    });
    // No search follows, because the replacement text has no part in what matches.
    connect(m_replace, &QLineEdit::textEdited, this,
            [&c](const QString& text) { c.setReplacement(text); });
    connect(m_replaceOne, &QPushButton::clicked, this, [&c] { c.replaceCurrent(); });
    connect(m_replaceAndFind, &QPushButton::clicked, this, [&c] { c.replaceAndFind(); });
    connect(m_replaceAll, &QPushButton::clicked, this, [&c] { c.replaceAll(); });

    // The bar's keys work wherever in it the focus is.
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_query, m_case, m_word, m_regex, m_element, m_character,
                                         m_replace, m_replaceOne, m_replaceAndFind, m_replaceAll}) {
        // Only controls that can take the focus need the filter; the step, replace-row, close and
        // clear buttons have Qt::NoFocus and so receive no keys.
        control->installEventFilter(this);
    }
}

void FindBarView::themeChanged() {
    const Theme& theme = ThemeStore::shared().current();
    QColor tint = theme.panelBackground;
    // The theme's own alpha is scaled, not replaced: an opaque panel colour ends at 0.55, one of
    // alpha 0.8 at 0.44.
    tint.setAlphaF(tint.alphaF() * 0.55f);
    m_glass->setTint(tint);
    const QColor text = theme.chromeText;
    QColor secondary = text;
    secondary.setAlphaF(0.6f);
    // The theme's ink is for what sits on the glass (labels, the flat symbol buttons); the
    // option buttons draw their own face, so their text keeps the face's colour and reads on
    // a dark theme too.
    setStyleSheet(QStringLiteral("QLabel, QToolButton[autoRaise=\"true\"] { color: %1; } "
                                 "QLabel#secondary { color: %2; }")
                      .arg(text.name(QColor::HexArgb), secondary.name(QColor::HexArgb)));
    refresh();
}

// Copies the coordinator's state into the controls; it can run at any time after build() and
// changes nothing in the coordinator. One keystroke can bring it here twice: once from setQuery(),
// with the new query beside the old matches, and again at the end of search(). The flag turns a
// nested call into a no-op, so no second pass starts while the controls are half updated.
void FindBarView::refresh() {
    if (m_refreshing) {
        return;
    }
    m_refreshing = true;
    const FindCoordinator& c = m_coordinator;
    // setText() moves the cursor to the end and clears the field's undo history, so it is called
    // only for a real difference. Otherwise typing in the middle of the query would throw the
    // cursor to the end after each letter.
    if (m_query->text() != c.query()) {
        m_query->setText(c.query());
    }
    if (m_replace->text() != c.replacement()) {
        m_replace->setText(c.replacement());
    }
    m_case->setChecked(!c.caseInsensitive());
    m_word->setChecked(c.wholeWord());
    m_regex->setChecked(c.useRegex());

    // The status: the pattern's error, the count of a Replace All, the counter, "no matches" or
    // nothing.
    const std::size_t count = c.matches().size();
    if (const std::optional<QString> error = c.regexError()) {
        // The style sheet is set on the label alone and overrides the theme's ink; the other
        // branch clears it, or later counters would stay red.
        m_status->setStyleSheet(QStringLiteral("color: red;"));
        m_status->setToolTip(*error);
        // A long message is cut to 220 pixels, so that it does not push the buttons out of the
        // row; the tooltip holds the full text.
        m_status->setText(
            m_status->fontMetrics().elidedText(*error, Qt::ElideRight, 220, Qt::TextSingleLine));
    } else {
        m_status->setStyleSheet(QString());
        m_status->setToolTip(QString());
        // The replaced count is tested before the counter because matches can remain after a
        // Replace All: with "a" replaced by "aa", the search that follows finds matches again, yet
        // the label should report the replacement.
        if (const std::optional<qsizetype> replaced = c.replacedCount()) {
            m_status->setText(*replaced == 1
                                  ? QStringLiteral("Replaced 1 match")
                                  : QStringLiteral("Replaced %1 matches").arg(*replaced));
        } else if (const std::optional<qsizetype> index = c.currentIndex()) {
            // The index counts from 0: index 2 among 7 matches reads "3 of 7".
            m_status->setText(QStringLiteral("%1 of %2").arg(*index + 1).arg(count));
        } else if (!c.query().isEmpty()) {
            m_status->setText(QStringLiteral("no matches"));
        } else {
            m_status->clear();
        }
    }
    m_previous->setEnabled(count > 0);
    m_next->setEnabled(count > 0);
    m_replaceToggle->setChecked(c.replaceVisible());
    const QIcon replaceIcon = QIcon::fromTheme(QStringLiteral("edit-find-replace"));
    // Without a theme icon the button shows text, as symbolButton() decided, and only then does
    // the arrow change with the row's state.
    if (replaceIcon.isNull()) {
        m_replaceToggle->setText(c.replaceVisible() ? QStringLiteral("\u21C6")
                                                    : QStringLiteral("\u21C4"));
    }

    // The scope menus.
    int elementIndex = 0;
    if (const std::optional<ElementType> filter = c.elementTypeFilter()) {
        elementIndex = m_element->findData(rawValue(*filter));
    }
    // findData() returns -1 for a kind the menu does not list; the clamp then shows the first
    // entry instead of an empty box.
    m_element->setCurrentIndex(std::max(0, elementIndex));
    refreshCharacterMenu();
    m_clearFilters->setVisible(c.elementTypeFilter() || c.characterFilter());

    // A button that goes off or out of sight while it has the keys (Replace All once every match
    // is replaced) hands them to the field of its row rather than to whatever follows the bar in
    // the window.
    const auto keepKeys = [this](QWidget* control, bool on) {
        // isVisibleTo(this) asks whether the row would show if the bar did, so the choice of field
        // is also right while the bar itself is hidden.
        if (!on && control->hasFocus()) {
            (m_replaceRow->isVisibleTo(this) ? m_replace : m_query)->setFocus(Qt::OtherFocusReason);
        }
    };
    const bool hasCurrent = c.currentIndex().has_value();
    // This has to come before the row is hidden: hiding takes the focus away from a field inside
    // it, and the test would then no longer find it there.
    if (!c.replaceVisible() && m_replaceRow->isAncestorOf(QApplication::focusWidget())) {
        m_query->setFocus(Qt::OtherFocusReason);
    }
    m_replaceRow->setVisible(c.replaceVisible());
    // In each pair keepKeys() must come first. Disabling a focused button moves the focus on,
    // after which hasFocus() is false and the keys would already be elsewhere.
    keepKeys(m_replaceOne, hasCurrent);
    m_replaceOne->setEnabled(hasCurrent);
    keepKeys(m_replaceAndFind, hasCurrent);
    m_replaceAndFind->setEnabled(hasCurrent);
    keepKeys(m_replaceAll, count > 0);
    m_replaceAll->setEnabled(count > 0);
    // The bar's height depends on whether the replace row shows, so the size is fitted last; a
    // changed size reaches the glass through resizeEvent().
    adjustSize();
    m_refreshing = false;
}

void FindBarView::refreshCharacterMenu() {
    const std::vector<QString>& names = m_coordinator.availableCharacters();
    // The menu is rebuilt only when the names differ from those it was built from, since refresh()
    // comes here after every change, including each typed letter.
    if (names != m_listedCharacters) {
        m_listedCharacters = names;
        m_character->clear();
        m_character->addItem(QStringLiteral("Any character"));
        // The separator is left out when no names would follow it.
        if (!names.empty()) {
            m_character->insertSeparator(1);
            for (const QString& name : names) {
                m_character->addItem(name, name);
            }
        }
    }
    int index = 0;
    if (const std::optional<QString> filter = m_coordinator.characterFilter()) {
        index = m_character->findData(*filter);
        if (index < 0) {
            // A chosen name the last search no longer lists stays shown.
            m_character->addItem(*filter, *filter);
            index = m_character->count() - 1;
            // The menu now holds an entry that is not in `names`. Forgetting the remembered list
            // makes the next refresh with any names rebuild the menu, which removes the extra
            // entry once it is no longer the filter.
            m_listedCharacters.clear();
        }
    }
    // clear() and addItem() above can move the current entry, so the index is set on every pass,
    // not only after a rebuild.
    m_character->setCurrentIndex(index);
}

void FindBarView::focusQuery() {
    m_query->setFocus(Qt::OtherFocusReason);
}

// Each time the bar is shown the find field gets the keys, so the user can type at once.
void FindBarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    focusQuery();
}

void FindBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the glass, so it has to follow the bar's size by hand.
    m_glass->setGeometry(rect());
}

// Decides whether a key belongs to the bar and, with `perform`, carries it out. The result does
// not depend on whether there was anything to do: Ctrl+G without matches still returns true, so
// the key stays with the bar and does not go on to the control or to a menu shortcut.
bool FindBarView::handleKey(int key, Qt::KeyboardModifiers modifiers, bool perform) {
    // Other modifier bits, such as the keypad flag, are masked out, because the comparisons below
    // ask for exact equality.
    const Qt::KeyboardModifiers mods =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    FindCoordinator& c = m_coordinator;
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (perform) {
            c.dismiss();
        }
        return true;
    }
    if (key == Qt::Key_G && mods == Qt::ControlModifier) {
        if (perform && !c.matches().empty()) {
            c.next();
        }
        return true;
    }
    if (key == Qt::Key_G && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (perform && !c.matches().empty()) {
            c.prev();
        }
        return true;
    }
    if (key == Qt::Key_E && mods == (Qt::ControlModifier | Qt::AltModifier)) {
        // These are the conditions under which the button can be used: a current match and a
        // visible replace row.
        if (perform && c.currentIndex() && c.replaceVisible()) {
            c.replaceAndFind();
        }
        return true;
    }
    return false;
}

// Qt first sends a ShortcutOverride for a key that may be a shortcut. Accepting it claims the key,
// which then arrives as an ordinary KeyPress. For Ctrl+G the first event only claims the key, with
// `perform` false, and the second calls next(); acting on both would step twice.
bool FindBarView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        // Both event types are delivered as QKeyEvent, so one cast serves them.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool perform = event->type() == QEvent::KeyPress;
        if (handleKey(key->key(), key->modifiers(), perform)) {
            event->accept();
            // Returning true keeps the event from the control: Escape, for instance, closes the
            // bar without reaching a menu box or a field.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vivevod
