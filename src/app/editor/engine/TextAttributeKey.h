#pragma once

#include "model/ElementType.h"

#include <QLatin1StringView>
#include <QString>
#include <QTextCharFormat>
#include <QTextFormat>
#include <QVariant>

#include <array>
#include <cstdint>
#include <optional>

namespace vivevod {

// The attribute dictionary of a stretch of editor text. Fonts, colours and underline are the
// format's standard properties; the editor's own keys are user properties (TextAttributeKey).
using TextAttributes = QTextCharFormat;

// The editor's own text attribute keys. Each is a QTextFormat user property; the table below is
// the only place where property ids and raw names are assigned.
enum class TextAttributeKey : int {
    elementType = QTextFormat::UserProperty + 1,  // string: ElementType raw value
    elementId,                                    // string
    sceneNumber,                                  // string
    forced,                                       // bool, only ever true
    isCentered,                                   // bool, only ever true
    sectionLevel,                                 // integer
    forceMarkerChar,                              // bool: the character is markup, not content
    folNote,                                      // bool: inside a "[[...]]" note
    proposedEdit,                                 // string: id of an assistant proposal
    proposedEditOriginal,                         // string: id of an assistant proposal
    revisionLevel,                                // integer: revision generation of the run
    revisionType,                                 // integer: RevisionType raw value
    authorship,                                   // string: "ai" for assistant-written text
    // bool, only ever true: the run's bold (italic) is the writer's own emphasis although the
    // paragraph's base font is bold (italic) anyway, so that it survives a change to a type
    // with a regular base font. Editor-only: never saved, the saved markup is relative to the
    // base font.
    emphasisBold,
    emphasisItalic,
    // bool, only ever true: the writer typed this letter in lower case and a heading or
    // transition shows it in capitals; re-typing the paragraph as another kind gives the
    // writer's case back. Editor-only: never saved.
    shownInCapitals,
    // bool, only ever true: a section or synopsis paragraph whose kind was read from the "#" or
    // "=" the writer typed at its start. Those marks are its markup, not its text: the element
    // keeps the text after them, and a section as many levels as it has "#". The text of one
    // read from a file is all text, whatever it begins with. Editor-only: never saved.
    typedOutlineMarks,
};

struct TextAttributeKeyEntry {
    TextAttributeKey key;
    QLatin1StringView rawName;
};

inline constexpr std::array<TextAttributeKeyEntry, 17> textAttributeKeyTable = {{
    {TextAttributeKey::elementType, QLatin1StringView("vivevod.elementType")},
    {TextAttributeKey::elementId, QLatin1StringView("vivevod.elementId")},
    {TextAttributeKey::sceneNumber, QLatin1StringView("vivevod.sceneNumber")},
    {TextAttributeKey::forced, QLatin1StringView("vivevod.forced")},
    {TextAttributeKey::isCentered, QLatin1StringView("vivevod.isCentered")},
    {TextAttributeKey::sectionLevel, QLatin1StringView("vivevod.sectionLevel")},
    {TextAttributeKey::forceMarkerChar, QLatin1StringView("vivevod.forceMarkerChar")},
    {TextAttributeKey::folNote, QLatin1StringView("vivevod.folNote")},
    {TextAttributeKey::proposedEdit, QLatin1StringView("vivevod.proposedEdit")},
    {TextAttributeKey::proposedEditOriginal, QLatin1StringView("vivevod.proposedEditOriginal")},
    {TextAttributeKey::revisionLevel, QLatin1StringView("vivevod.revisionLevel")},
    {TextAttributeKey::revisionType, QLatin1StringView("vivevod.revisionType")},
    {TextAttributeKey::authorship, QLatin1StringView("vivevod.authorship")},
    {TextAttributeKey::emphasisBold, QLatin1StringView("vivevod.emphasisBold")},
    {TextAttributeKey::emphasisItalic, QLatin1StringView("vivevod.emphasisItalic")},
    {TextAttributeKey::shownInCapitals, QLatin1StringView("vivevod.shownInCapitals")},
    {TextAttributeKey::typedOutlineMarks, QLatin1StringView("vivevod.typedOutlineMarks")},
}};

constexpr int propertyId(TextAttributeKey key) {
    return static_cast<int>(key);
}

// The raw name ("vivevod.elementType", ...).
QLatin1StringView rawName(TextAttributeKey key);
// The key with this raw name, or nothing.
std::optional<TextAttributeKey> textAttributeKeyFromRawName(QStringView name);

// Typed access to the editor keys. A value of the wrong kind reads as absent.
namespace textattr {

bool has(const QTextFormat& attributes, TextAttributeKey key);
// The integer held by a variant of an integer type (not bool, not floating point, not text).
std::optional<std::int64_t> integerValue(const QVariant& value);
std::optional<QString> string(const QTextFormat& attributes, TextAttributeKey key);
std::optional<std::int64_t> integer(const QTextFormat& attributes, TextAttributeKey key);
// True only for the boolean true.
bool isTrue(const QTextFormat& attributes, TextAttributeKey key);

void set(QTextFormat& attributes, TextAttributeKey key, const QVariant& value);
void remove(QTextFormat& attributes, TextAttributeKey key);

// The element type named by `elementType`; `action` when it is missing, not a string or names
// no type.
ElementType elementType(const QTextFormat& attributes);
// The stored raw value when it names a type, else nothing.
std::optional<ElementType> storedElementType(const QTextFormat& attributes);

// Foreground colour: set, or removed when no colour is given.
void setForeground(QTextFormat& attributes, const std::optional<QColor>& color);

}  // namespace textattr

}  // namespace vivevod
