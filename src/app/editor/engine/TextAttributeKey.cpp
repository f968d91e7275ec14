/*
 * Reads and writes typed attributes on Qt text formats, each stored as the property that
 * propertyId gives for its key. The readers test the type of the stored variant instead of
 * converting it, so a value of another type counts as absent, or as false in isTrue. Writers store
 * the variant as given, so its type decides which reader will find it. The name lookups scan one
 * shared table in both directions.
 */
#include "editor/engine/TextAttributeKey.h"

#include <QBrush>
#include <QColor>

#include <limits>

namespace vivevod {

QLatin1StringView rawName(TextAttributeKey key) {
    for (const TextAttributeKeyEntry& entry : textAttributeKeyTable) {
        if (entry.key == key) {
            return entry.rawName;
        }
    }
    return {};
}

std::optional<TextAttributeKey> textAttributeKeyFromRawName(QStringView name) {
    for (const TextAttributeKeyEntry& entry : textAttributeKeyTable) {
        if (name == entry.rawName) {
            return entry.key;
        }
    }
    return std::nullopt;
}

namespace textattr {

bool has(const QTextFormat& attributes, TextAttributeKey key) {
    return attributes.hasProperty(propertyId(key));
}

std::optional<QString> string(const QTextFormat& attributes, TextAttributeKey key) {
    // An unset property yields an invalid variant, so a missing value and one of the wrong type
    // both end in nullopt.
    const QVariant value = attributes.property(propertyId(key));
    if (value.metaType().id() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<std::int64_t> integer(const QTextFormat& attributes, TextAttributeKey key) {
    return integerValue(attributes.property(propertyId(key)));
}

std::optional<std::int64_t> integerValue(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::SChar:
            return value.toLongLong();
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::UChar: {
            const qulonglong u = value.toULongLong();
            // Values above the signed maximum are refused, since the cast would turn 2^63 into a
            // negative number.
            if (u > qulonglong(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return std::int64_t(u);
        }
        // Booleans, floating-point numbers and numeric strings land here although QVariant could
        // convert them, which keeps flags from being read as numbers.
        default:
            return std::nullopt;
    }
}

bool isTrue(const QTextFormat& attributes, TextAttributeKey key) {
    const QVariant value = attributes.property(propertyId(key));
    return value.metaType().id() == QMetaType::Bool && value.toBool();
}

void set(QTextFormat& attributes, TextAttributeKey key, const QVariant& value) {
    attributes.setProperty(propertyId(key), value);
}

void remove(QTextFormat& attributes, TextAttributeKey key) {
    attributes.clearProperty(propertyId(key));
}

std::optional<ElementType> storedElementType(const QTextFormat& attributes) {
    const std::optional<QString> raw = string(attributes, TextAttributeKey::elementType);
    if (!raw) {
        return std::nullopt;
    }
    return elementTypeFromRawValue(QStringView(*raw));
}

// Treats text without a recognised type as action; use storedElementType where the difference
// matters.
ElementType elementType(const QTextFormat& attributes) {
    return storedElementType(attributes).value_or(ElementType::action);
}

void setForeground(QTextFormat& attributes, const std::optional<QColor>& color) {
    if (color) {
        attributes.setForeground(QBrush(*color));
    } else {
        // Removes the property altogether, so the format carries no colour of its own.
        attributes.clearForeground();
    }
}

}  // namespace textattr

}  // namespace vivevod
