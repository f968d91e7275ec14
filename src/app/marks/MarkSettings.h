#pragma once

#include "analysis/ProductionCategory.h"
#include "analysis/StyleCheckCategory.h"

#include <QString>

#include <set>

namespace vivevod {

class UserDefaults;

// The settings of the production highlight, the style check, the authorship tint and the
// automatic continuation of cues, read afresh by every operation. Each has a master switch that
// reads as on while it holds no value, and one switch per category that reads as off while it holds
// no value. The enabled set is empty while the master switch is off; an empty set means that the
// feature is off.
//
// Main thread only (the defaults are).
struct MarkSettings {
    MarkSettings() = delete;

    static constexpr char productionHighlightEnabledKey[] = "vivevod.productionHighlight.enabled";
    static constexpr char styleCheckEnabledKey[] = "vivevod.styleCheck.enabled";

    // "vivevod.productionHighlight." + the category's raw value.
    static QString productionHighlightKey(ProductionCategory category);
    // "vivevod.styleCheck." + the category's raw value.
    static QString styleCheckKey(StyleCheckCategory category);

    static constexpr char showAuthorshipKey[] = "vivevod.showAuthorship";
    static constexpr char continuationCueAutoInsertKey[] = "vivevod.continuationCueAutoInsert";
    // The authorship tint and the automatic " (CONT'D)"; both on while unset.
    static bool showAuthorship(const UserDefaults& defaults);
    static bool continuationCueAutoInsert(const UserDefaults& defaults);

    static bool productionHighlightEnabled(const UserDefaults& defaults);
    static bool styleCheckEnabled(const UserDefaults& defaults);
    // The enabled sets (empty while the master switch is off).
    static std::set<ProductionCategory> productionCategories(const UserDefaults& defaults);
    static std::set<StyleCheckCategory> styleCheckCategories(const UserDefaults& defaults);
};

}  // namespace vivevod
