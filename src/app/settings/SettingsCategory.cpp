/*
 * Looks up the title and symbol of a settings category in one constant table, turns a title back
 * into its category, and lists the categories in display order. The forward lookups index the
 * table by enum value, while fromTitle() searches it, so both directions share the same strings.
 */
#include "settings/SettingsCategory.h"

#include <array>

namespace vivevod::settings_category {

namespace {

struct Row {
    SettingsCategory category;
    const char* title;
    const char* symbol;
};

// Row order must match the enum's, since rowOf() uses the enum value as the index: privacy is 4,
// so rows[4] must be its row.
constexpr std::array<Row, 8> rows{{
    {SettingsCategory::general, "General", "gearshape"},
    {SettingsCategory::editing, "Editing", "pencil"},
    {SettingsCategory::voice, "Voice", "waveform"},
    {SettingsCategory::updates, "Updates", "arrow.triangle.2.circlepath"},
    {SettingsCategory::privacy, "Privacy", "hand.raised"},
    {SettingsCategory::sync, "Sync", "icloud"},
    {SettingsCategory::writing, "Writing", "calendar"},
    {SettingsCategory::account, "Account", "person.crop.circle"},
}};

constexpr std::array<SettingsCategory, 8> cases{
    SettingsCategory::general, SettingsCategory::editing, SettingsCategory::voice,
    SettingsCategory::updates, SettingsCategory::privacy, SettingsCategory::sync,
    SettingsCategory::writing, SettingsCategory::account};

const Row& rowOf(SettingsCategory category) {
    return rows[static_cast<std::size_t>(category)];
}

}  // namespace

std::span<const SettingsCategory> allCases() {
    return cases;
}

QString title(SettingsCategory category) {
    return QString::fromLatin1(rowOf(category).title);
}

QString symbol(SettingsCategory category) {
    return QString::fromLatin1(rowOf(category).symbol);
}

// Case-sensitive: "Voice" matches, "voice" gives nullopt.
std::optional<SettingsCategory> fromTitle(const QString& title) {
    for (const Row& row : rows) {
        if (title == QLatin1String(row.title)) {
            return row.category;
        }
    }
    return std::nullopt;
}

}  // namespace vivevod::settings_category
