/*
 * Fills a menu with the editor's view settings and keeps its check marks in step with the stored
 * defaults. The constructor builds the items and two submenus, toggleItem wires each on/off item
 * to its key and signal, and refresh copies the stored values back into the actions. A click goes
 * through EditorDefaults, which stores the value and emits the signal; the menu reads the defaults
 * again whenever it or a submenu is about to open.
 */
#include "window/FocusMenuContents.h"

#include "analysis/ProductionCategory.h"
#include "analysis/StyleCheckCategory.h"
#include "platform/UserDefaults.h"
#include "window/EditorDefaults.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace vivevod {

FocusMenuContents::FocusMenuContents(QMenu* menu, UserDefaults& defaults, const ItemHook& hook)
    : QObject(menu), m_defaults(defaults) {
    m_focusMode =
        toggleItem(menu, QStringLiteral("Focus Mode"), QStringLiteral("vivevod.focusModeEnabled"),
                   false, &SettingsSignals::focusModeChanged, hook);
    menu->addSection(QStringLiteral("Focus On"));
    auto* scopes = new QActionGroup(this);
    // The order matters: refresh addresses these choices by position, Paragraph at 0 and Element
    // at 1.
    for (const auto& [title, raw] :
         {std::pair{"Paragraph", "paragraph"}, std::pair{"Element", "element"}}) {
        QAction* choice = menu->addAction(QString::fromLatin1(title));
        choice->setCheckable(true);
        // An action group is exclusive by default, so checking one scope unchecks the other.
        choice->setActionGroup(scopes);
        choice->setData(QString::fromLatin1(raw));
        choice->setProperty("vivevod.settingSignal",
                            SettingsSignals::signalName(&SettingsSignals::focusScopeChanged));
        const QString scope = QString::fromLatin1(raw);
        connect(choice, &QAction::triggered, this,
                [this, scope] { EditorDefaults::setFocusScope(scope, m_defaults); });
        m_focusScopes.push_back(choice);
    }
    toggleItem(menu, QStringLiteral("Typewriter Scrolling"),
               QStringLiteral("vivevod.typewriterScrolling"), false,
               &SettingsSignals::typewriterScrollingChanged, hook);
    menu->addSeparator();
    toggleItem(menu, QStringLiteral("Show Authorship"), QStringLiteral("vivevod.showAuthorship"),
               true, &SettingsSignals::authorshipVisibilityChanged, hook);
    toggleItem(menu, QStringLiteral("Voice Drift Hints"),
               QStringLiteral("vivevod.voiceDriftHintsEnabled"), false,
               &SettingsSignals::voiceDriftHintsChanged, hook);

    QMenu* production = menu->addMenu(QStringLiteral("Production Highlight"));
    // This item is the master switch for the categories below it and counts as on while nothing is
    // stored. The categories themselves start off.
    toggleItem(production, QStringLiteral("Production Highlight"),
               QStringLiteral("vivevod.productionHighlight.enabled"), true,
               &SettingsSignals::productionHighlightChanged, hook);
    production->addSeparator();
    for (ProductionCategory category : allProductionCategories) {
        m_productionCategories.push_back(
            toggleItem(production, displayName(category),
                       QStringLiteral("vivevod.productionHighlight.") + rawValue(category), false,
                       &SettingsSignals::productionHighlightChanged, hook));
    }
    QMenu* style = menu->addMenu(QStringLiteral("Style Check"));
    toggleItem(style, QStringLiteral("Style Check"), QStringLiteral("vivevod.styleCheck.enabled"),
               true, &SettingsSignals::styleCheckChanged, hook);
    style->addSeparator();
    for (StyleCheckCategory category : allStyleCheckCategories) {
        m_styleCategories.push_back(
            toggleItem(style, displayName(category),
                       QStringLiteral("vivevod.styleCheck.") + rawValue(category), false,
                       &SettingsSignals::styleCheckChanged, hook));
    }
    // The submenus refresh too, so a setting changed elsewhere shows correctly whichever menu
    // opens.
    for (QMenu* shown : {menu, production, style}) {
        connect(shown, &QMenu::aboutToShow, this, &FocusMenuContents::refresh);
    }
    // Sets the first check marks. It has to come after all items are built, since refresh indexes
    // into the scope list.
    refresh();
}

QAction* FocusMenuContents::toggleItem(QMenu* menu, const QString& title, const QString& key,
                                       bool unsetValue, SettingsSignals::Signal changed,
                                       const ItemHook& hook) {
    QAction* action = menu->addAction(title);
    action->setCheckable(true);
    action->setProperty("vivevod.defaultsKey", key);
    action->setProperty("vivevod.settingSignal", SettingsSignals::signalName(changed));
    // The hook gets the action with its properties already set, but before its click handler is
    // connected and its check mark is set. The focus scope choices are not passed to it.
    if (hook) {
        hook(action, title);
    }
    // Key and signal are captured by value because the handler outlives this call's arguments. Qt
    // emits triggered on activation but not from setChecked, so refresh never writes settings
    // back.
    connect(action, &QAction::triggered, this, [this, key, changed](bool checked) {
        EditorDefaults::setFlag(checked, key, changed, m_defaults);
    });
    m_toggles.push_back(Toggle{action, key, unsetValue});
    return action;
}

void FocusMenuContents::refresh() {
    for (const Toggle& toggle : m_toggles) {
        // A missing value differs from a stored false: Show Authorship is checked when nothing is
        // stored, and unchecked once false is.
        const bool stored = m_defaults.objectForKey(toggle.key).has_value();
        toggle.action->setChecked(stored ? m_defaults.boolForKey(toggle.key) : toggle.unsetValue);
    }
    // A missing master key counts as on. This must match the unset value given to the master items
    // in the constructor, or an item could look checked while its categories are disabled.
    const auto master = [this](const char* key) {
        const QString k = QString::fromLatin1(key);
        return !m_defaults.objectForKey(k) || m_defaults.boolForKey(k);
    };
    const bool production = master("vivevod.productionHighlight.enabled");
    // Switching the master off only greys the categories out; their check marks still follow their
    // own stored values.
    for (QAction* item : m_productionCategories) {
        item->setEnabled(production);
    }
    const bool style = master("vivevod.styleCheck.enabled");
    for (QAction* item : m_styleCategories) {
        item->setEnabled(style);
    }
    // Any value other than "element" selects Paragraph, so one of the two choices is always
    // checked.
    const bool element =
        m_defaults.stringForKey(QString::fromLatin1(EditorDefaults::focusScopeKey)) ==
        QStringLiteral("element");
    m_focusScopes.at(0)->setChecked(!element);
    m_focusScopes.at(1)->setChecked(element);
}

}  // namespace vivevod
