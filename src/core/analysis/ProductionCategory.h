#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vivevod {

namespace json {
class Ref;
class DecodeContext;
class Writer;
}  // namespace json

// What a production has to provide for a word of an action line. The declaration order is the
// order of allProductionCategories, and the order in which every lookup tries the categories.
enum class ProductionCategory : std::uint8_t {
    character,
    prop,
    animal,
    vehicle,
    sound,
};

inline constexpr std::array<ProductionCategory, 5> allProductionCategories = {
    ProductionCategory::character, ProductionCategory::prop,  ProductionCategory::animal,
    ProductionCategory::vehicle,   ProductionCategory::sound,
};

// The raw value ("character", "prop", "animal", "vehicle", "sound").
QString rawValue(ProductionCategory category);
// Exact comparison with the raw values; nothing for any other text (display names included).
std::optional<ProductionCategory> productionCategoryFromRawValue(QStringView raw);
// The title shown to the writer ("Characters in Action", "Props", ...).
QString displayName(ProductionCategory category);

// JSON form: the raw value as a string. Reading anything else fails the context; the returned
// category is then meaningless.
ProductionCategory productionCategoryFromJson(json::Ref value, json::DecodeContext& ctx);
void toJson(ProductionCategory category, json::Writer& writer);

}  // namespace vivevod
