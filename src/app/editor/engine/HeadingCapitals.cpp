/*
 * Swaps letters for their capitals and back, with the shownInCapitals attribute as the record of
 * what the writer typed. show() writes the flags; restore() and ownCase() collect them through
 * flaggedUnits() and turn them into text with ownCaseOf(), the first in the text itself, the
 * second in a copy. All three work from the end towards the start, because a replacement may
 * change the length and move the offsets after it.
 */
#include "editor/engine/HeadingCapitals.h"

#include "text/ScreenplayText.h"

#include <vector>

namespace vivevod {

namespace {

// The flag of one code unit: true for a capital of the same length as the writer's letter, the
// writer's letter on the first unit of a longer capital, an empty text on the units after it.
struct Flagged {
    qsizetype at = 0;
    QVariant value;
};

// A false value is no flag, but an empty string is one: it marks a unit that has to vanish when
// the letter comes back.
bool isFlag(const QVariant& value) {
    return (value.metaType().id() == QMetaType::Bool && value.toBool()) ||
           value.metaType().id() == QMetaType::QString;
}

std::vector<Flagged> flaggedUnits(const AttributedText& text, TextRange range) {
    std::vector<Flagged> units;
    text.enumerateAttribute(TextAttributeKey::shownInCapitals, range,
                            [&](TextRange run, const QVariant& value) {
                                if (isFlag(value)) {
                                    for (qsizetype i = run.location; i < run.end(); ++i) {
                                        units.push_back(Flagged{i, value});
                                    }
                                }
                            });
    return units;
}

// The writer's own text of one flagged unit.
QString ownCaseOf(QChar shown, const QVariant& flag) {
    if (flag.metaType().id() == QMetaType::QString) {
        return flag.toString();
    }
    // A lower-case form of another length is passed over for the shown letter, so a unit flagged
    // true stays one unit.
    const QString lower = text::lowerCased(QStringView(&shown, 1));
    return lower.size() == 1 ? lower : QString(shown);
}

}  // namespace

bool HeadingCapitals::showsCapitals(ElementType type) {
    return type == ElementType::sceneHeading || type == ElementType::transition ||
           type == ElementType::character || type == ElementType::dualDialogueCharacter;
}

qsizetype HeadingCapitals::OffsetShift::map(qsizetype old) const {
    qsizetype shifted = old;
    // The list holds old offsets, so they are compared with `old` and not with `shifted`. A change
    // at `old` itself does not move it: with {4, +1} from "straße", 4 stays 4 and 5 becomes 6.
    for (const auto& [at, by] : changes) {
        if (at >= old) {
            break;
        }
        shifted += by;
    }
    return shifted;
}

HeadingCapitals::OffsetShift HeadingCapitals::show(AttributedString& text, qsizetype end) {
    OffsetShift shift;
    const QString proper = text.text().left(end);
    if (text::isUpperCased(proper)) {
        return shift;
    }
    // From the end, so that the offsets still to visit stay where they are.
    qsizetype i = proper.size();
    while (i > 0) {
        qsizetype start = i - 1;
        // Both halves of a surrogate pair have to go through the case mapping together.
        if (start > 0 && proper.at(start).isLowSurrogate() &&
            proper.at(start - 1).isHighSurrogate()) {
            --start;
        }
        const QStringView own = QStringView(proper).mid(start, i - start);
        const QString upper = text::upperCased(own);
        // A letter that is its own capital gets no flag, so what was typed as a capital stays one
        // in restore().
        if (upper != own) {
            if (upper.size() == 1 && own.size() == 1) {
                text.replaceCodeUnit(start, upper.at(0));
                text.addAttribute(TextAttributeKey::shownInCapitals, true, TextRange{start, 1});
            } else {
                AttributedString capital(upper, text.attributes(start));
                capital.addAttribute(TextAttributeKey::shownInCapitals, own.toString(),
                                     TextRange{0, 1});
                if (upper.size() > 1) {
                    capital.addAttribute(TextAttributeKey::shownInCapitals, QString(""),
                                         TextRange{1, upper.size() - 1});
                }
                text.replaceCharacters(TextRange{start, own.size()}, capital);
                if (upper.size() != own.size()) {
                    // Added at the front because the walk runs backwards: map() stops at the first
                    // change not before its offset and needs them in rising order.
                    shift.changes.insert(shift.changes.begin(), {start, upper.size() - own.size()});
                }
            }
        }
        i = start;
    }
    return shift;
}

HeadingCapitals::OffsetShift HeadingCapitals::restore(AttributedString& text) {
    OffsetShift shift;
    const TextRange all{0, text.length()};
    const std::vector<Flagged> units = flaggedUnits(text, all);
    if (units.empty()) {
        return shift;
    }
    // Traced on "STRASSE" from "straße": unit 5 holds the empty text and goes, noted as {5, -1},
    // then unit 4 becomes "ß" in place, so old offset 6 maps to 5.
    for (auto it = units.rbegin(); it != units.rend(); ++it) {
        const QString own = ownCaseOf(text.text().at(it->at), it->value);
        if (own.size() == 1) {
            text.replaceCodeUnit(it->at, own.at(0));
        } else {
            text.replaceCharacters(TextRange{it->at, 1},
                                   AttributedString(own, text.attributes(it->at)));
            shift.changes.insert(shift.changes.begin(), {it->at, own.size() - 1});
        }
    }
    // Comes last because text put in above takes over the attributes of its unit, flag included;
    // the length is read anew since it may have changed.
    text.removeAttribute(TextAttributeKey::shownInCapitals, TextRange{0, text.length()});
    return shift;
}

QString HeadingCapitals::ownCase(const AttributedText& from, TextRange range) {
    QString text = from.substring(range);
    const std::vector<Flagged> units = flaggedUnits(from, range);
    for (auto it = units.rbegin(); it != units.rend(); ++it) {
        // Flags are found at offsets of the whole text, while the copy starts at 0.
        const qsizetype at = it->at - range.location;
        text.replace(at, 1, ownCaseOf(text.at(at), it->value));
    }
    return text;
}

}  // namespace vivevod
