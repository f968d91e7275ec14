/*
 * Answers each question straight from the defaults and caches nothing, so a changed switch shows
 * at the next call. The two set readers ask their master switch first and only then collect the
 * categories whose own key reads true.
 */
#include "marks/MarkSettings.h"

#include "platform/UserDefaults.h"

namespace vivevod {

namespace {

// Presence is checked before the value, so a key that was never written counts as on: no value
// gives true, a stored false gives false.
bool onUnlessSetOff(const UserDefaults& defaults, const char* key) {
    const QString name = QString::fromLatin1(key);
    return !defaults.objectForKey(name).has_value() || defaults.boolForKey(name);
}

}  // namespace

QString MarkSettings::productionHighlightKey(ProductionCategory category) {
    return QStringLiteral("vivevod.productionHighlight.") + rawValue(category);
}

QString MarkSettings::styleCheckKey(StyleCheckCategory category) {
    return QStringLiteral("vivevod.styleCheck.") + rawValue(category);
}

bool MarkSettings::showAuthorship(const UserDefaults& defaults) {
    return onUnlessSetOff(defaults, showAuthorshipKey);
}

bool MarkSettings::continuationCueAutoInsert(const UserDefaults& defaults) {
    return onUnlessSetOff(defaults, continuationCueAutoInsertKey);
}

bool MarkSettings::productionHighlightEnabled(const UserDefaults& defaults) {
    return onUnlessSetOff(defaults, productionHighlightEnabledKey);
}

bool MarkSettings::styleCheckEnabled(const UserDefaults& defaults) {
    return onUnlessSetOff(defaults, styleCheckEnabledKey);
}

std::set<ProductionCategory> MarkSettings::productionCategories(const UserDefaults& defaults) {
    std::set<ProductionCategory> out;
    // With the master switch off the category keys are not read, and nothing is written, so the
    // choice of categories is still there when the switch goes on again.
    if (!productionHighlightEnabled(defaults)) {
        return out;
    }
    for (const ProductionCategory category : allProductionCategories) {
        if (defaults.boolForKey(productionHighlightKey(category))) {
            out.insert(category);
        }
    }
    return out;
}

std::set<StyleCheckCategory> MarkSettings::styleCheckCategories(const UserDefaults& defaults) {
    std::set<StyleCheckCategory> out;
    if (!styleCheckEnabled(defaults)) {
        return out;
    }
    // The key is rebuilt from the category's raw value, so changing a raw value would lose the
    // setting stored under the old one.
    for (const StyleCheckCategory category : allStyleCheckCategories) {
        if (defaults.boolForKey(styleCheckKey(category))) {
            out.insert(category);
        }
    }
    return out;
}

}  // namespace vivevod
