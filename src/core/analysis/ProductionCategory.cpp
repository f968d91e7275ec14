/*
 * Converts a production category to and from its raw text, its display title and its JSON form.
 * The raw texts stand in a single switch, which the writing functions read and the lookup from
 * text searches by trying each category in turn, so the two directions cannot drift apart. Reading
 * JSON goes through that lookup and reports failure through the decode context, not through its
 * result.
 */
#include "analysis/ProductionCategory.h"

#include "json/JsonDecoder.h"
#include "json/JsonWriter.h"

namespace vivevod {

namespace {

std::string_view rawValueAscii(ProductionCategory category) {
    switch (category) {
        case ProductionCategory::character:
            return "character";
        case ProductionCategory::prop:
            return "prop";
        case ProductionCategory::animal:
            return "animal";
        case ProductionCategory::vehicle:
            return "vehicle";
        case ProductionCategory::sound:
            return "sound";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "character";
}

}  // namespace

QString rawValue(ProductionCategory category) {
    const std::string_view raw = rawValueAscii(category);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

std::optional<ProductionCategory> productionCategoryFromRawValue(QStringView raw) {
    for (ProductionCategory category : allProductionCategories) {
        const std::string_view candidate = rawValueAscii(category);
        // The case counts: "prop" is found, "Prop" is not.
        if (raw == QLatin1StringView(candidate.data(), qsizetype(candidate.size()))) {
            return category;
        }
    }
    return std::nullopt;
}

QString displayName(ProductionCategory category) {
    switch (category) {
        case ProductionCategory::character:
            return QStringLiteral("Characters in Action");
        case ProductionCategory::prop:
            return QStringLiteral("Props");
        case ProductionCategory::animal:
            return QStringLiteral("Animals");
        case ProductionCategory::vehicle:
            return QStringLiteral("Vehicles");
        case ProductionCategory::sound:
            return QStringLiteral("Sounds");
    }
    return QString();
}

ProductionCategory productionCategoryFromJson(json::Ref value, json::DecodeContext& ctx) {
    if (!json::expectKind(value, json::Kind::String, ctx)) {
        // A valid value can also give this category, so a caller must check the context, not the
        // result, to learn of a failure.
        return ProductionCategory::character;
    }
    if (auto category = productionCategoryFromRawValue(value.toQString())) {
        return *category;
    }
    ctx.fail(json::DecodeError::Code::DataCorrupted,
             QStringLiteral("Cannot initialize ProductionCategory from invalid String value ") +
                 value.toQString());
    return ProductionCategory::character;
}

void toJson(ProductionCategory category, json::Writer& writer) {
    writer.value(rawValueAscii(category));
}

}  // namespace vivevod
