#pragma once

#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextRange.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace vivevod {

class AttributedString;

// Read access to an attributed text: a UTF-16 string in which every code unit carries an
// attribute dictionary. Implemented by the headless AttributedString value and by the editor's
// TextStorage over a QTextDocument, so that conversions run over either.
//
// Paragraphs end with "\n"; a paragraph range includes its line feed.
class AttributedText {
  public:
    using RunVisitor = std::function<void(TextRange range, const TextAttributes& attributes)>;
    using ValueVisitor = std::function<void(TextRange range, const QVariant& value)>;

    virtual ~AttributedText() = default;

    virtual qsizetype length() const = 0;
    virtual QString string() const = 0;
    // The characters of `range`, clamped to the text.
    virtual QString substring(TextRange range) const = 0;
    // The attributes of the code unit at `location` (0 <= location < length; anything else gives
    // an empty dictionary). With `effectiveRange`, also the longest range around the location,
    // inside its paragraph, over which the attributes are the same.
    virtual TextAttributes attributes(qsizetype location,
                                      TextRange* effectiveRange = nullptr) const = 0;
    // Visits the maximal runs of equal attributes inside `range` (clamped), in order.
    virtual void enumerateRuns(TextRange range, const RunVisitor& visit) const = 0;
    // The paragraph around an empty range at `location` (clamped to 0 ... length), its line feed
    // included; the empty range at the end for the empty last paragraph after a final line feed
    // or an empty text.
    virtual TextRange paragraphRange(qsizetype location) const = 0;

    // The union of the paragraphs that `range` touches.
    TextRange paragraphRange(TextRange range) const;
    // Every paragraph's range, in order, line feeds included (no empty last paragraph).
    std::vector<TextRange> paragraphRanges() const;
    // `range` less a line feed at its end.
    TextRange withoutLineFeed(TextRange range) const;
    // One attribute at a location (an invalid QVariant when absent).
    QVariant attribute(TextAttributeKey key, qsizetype location) const;
    // Visits the maximal runs over which one property has the same value (absent included).
    void enumerateAttribute(int property, TextRange range, const ValueVisitor& visit) const;
    void enumerateAttribute(TextAttributeKey key, TextRange range,
                            const ValueVisitor& visit) const {
        enumerateAttribute(propertyId(key), range, visit);
    }
    AttributedString attributedSubstring(TextRange range) const;
};

}  // namespace vivevod
