#include "window/FocusMenuContents.h"

#include "UserDefaults.h"
#include "analysis/ProductionCategory.h"
#include "analysis/StyleCheckCategory.h"
#include "window/EditorDefaults.h"
#include "windowing/CommandNames.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace vivevod {

FocusMenuContents::FocusMenuContents(QMenu* menu, UserDefaults& defaults,
                                     NotificationCenter& center, const ItemHook& hook)
    : QObject(menu), m_defaults(defaults), m_center(center) {
    m_focusMode =
        toggleItem(menu, QStringLiteral("Focus Mode"), QStringLiteral("vivevod.focusModeEnabled"),
                   false, CommandNames::focusModeDidChange, hook);
    menu->addSection(QStringLiteral("Focus On"));
    auto* scopes = new QActionGroup(this);
    for (const auto& [title, raw] :
         {std::pair{"Paragraph", "paragraph"}, std::pair{"Element", "element"}}) {
        QAction* choice = menu->addAction(QString::fromLatin1(title));
        choice->setCheckable(true);
        choice->setActionGroup(scopes);
        choice->setData(QString::fromLatin1(raw));
        choice->setProperty("vivevod.broadcast",
                            QString::fromLatin1(CommandNames::focusScopeDidChange));
        const QString scope = QString::fromLatin1(raw);
        connect(choice, &QAction::triggered, this,
                [this, scope] { EditorDefaults::setFocusScope(scope, m_defaults, m_center); });
        m_focusScopes.push_back(choice);
    }
    toggleItem(menu, QStringLiteral("Typewriter Scrolling"),
               QStringLiteral("vivevod.typewriterScrolling"), false,
               CommandNames::typewriterScrollingDidChange, hook);
    menu->addSeparator();
    toggleItem(menu, QStringLiteral("Show Authorship"), QStringLiteral("vivevod.showAuthorship"),
               true, CommandNames::authorshipVisibilityDidChange, hook);
    toggleItem(menu, QStringLiteral("Voice Drift Hints"),
               QStringLiteral("vivevod.voiceDriftHintsEnabled"), false,
               CommandNames::voiceDriftHintsDidChange, hook);

    QMenu* production = menu->addMenu(QStringLiteral("Production Highlight"));
    toggleItem(production, QStringLiteral("Production Highlight"),
               QStringLiteral("vivevod.productionHighlight.enabled"), true,
               CommandNames::productionHighlightDidChange, hook);
    production->addSeparator();
    for (ProductionCategory category : allProductionCategories) {
        m_productionCategories.push_back(
            toggleItem(production, displayName(category),
                       QStringLiteral("vivevod.productionHighlight.") + rawValue(category), false,
                       CommandNames::productionHighlightDidChange, hook));
    }
    QMenu* style = menu->addMenu(QStringLiteral("Style Check"));
    toggleItem(style, QStringLiteral("Style Check"), QStringLiteral("vivevod.styleCheck.enabled"),
               true, CommandNames::styleCheckDidChange, hook);
    style->addSeparator();
    for (StyleCheckCategory category : allStyleCheckCategories) {
        m_styleCategories.push_back(
            toggleItem(style, displayName(category),
                       QStringLiteral("vivevod.styleCheck.") + rawValue(category), false,
                       CommandNames::styleCheckDidChange, hook));
    }
    for (QMenu* shown : {menu, production, style}) {
        connect(shown, &QMenu::aboutToShow, this, &FocusMenuContents::refresh);
    }
    refresh();
}

QAction* FocusMenuContents::toggleItem(QMenu* menu, const QString& title, const QString& key,
                                       bool unsetValue, const char* notification,
                                       const ItemHook& hook) {
    QAction* action = menu->addAction(title);
    action->setCheckable(true);
    action->setProperty("vivevod.defaultsKey", key);
    action->setProperty("vivevod.broadcast", QString::fromLatin1(notification));
    if (hook) {
        hook(action, title);
    }
    const QString name = QString::fromLatin1(notification);
    connect(action, &QAction::triggered, this, [this, key, name](bool checked) {
        EditorDefaults::setFlag(checked, key, name, m_defaults, m_center);
    });
    m_toggles.push_back(Toggle{action, key, unsetValue});
    return action;
}

void FocusMenuContents::refresh() {
    for (const Toggle& toggle : m_toggles) {
        const bool stored = m_defaults.objectForKey(toggle.key).has_value();
        toggle.action->setChecked(stored ? m_defaults.boolForKey(toggle.key) : toggle.unsetValue);
    }
    const auto master = [this](const char* key) {
        const QString k = QString::fromLatin1(key);
        return !m_defaults.objectForKey(k) || m_defaults.boolForKey(k);
    };
    const bool production = master("vivevod.productionHighlight.enabled");
    for (QAction* item : m_productionCategories) {
        item->setEnabled(production);
    }
    const bool style = master("vivevod.styleCheck.enabled");
    for (QAction* item : m_styleCategories) {
        item->setEnabled(style);
    }
    const bool element =
        m_defaults.stringForKey(QString::fromLatin1(EditorDefaults::focusScopeKey)) ==
        QStringLiteral("element");
    m_focusScopes.at(0)->setChecked(!element);
    m_focusScopes.at(1)->setChecked(element);
}

}  // namespace vivevod
