#pragma once

#include <QMetaType>
#include <QString>

#include <optional>
#include <span>

namespace vivevod {

// The categories of the settings window, in sidebar order. The title is also the category's
// raw value: fromTitle() accepts exactly the eight titles.
enum class SettingsCategory { general, editing, voice, updates, privacy, sync, writing, account };

namespace settings_category {

std::span<const SettingsCategory> allCases();
QString title(SettingsCategory category);
// The design's symbol name of the category's sidebar image ("gearshape", "pencil", ...).
QString symbol(SettingsCategory category);
std::optional<SettingsCategory> fromTitle(const QString& title);

}  // namespace settings_category

}  // namespace vivevod

Q_DECLARE_METATYPE(vivevod::SettingsCategory)
