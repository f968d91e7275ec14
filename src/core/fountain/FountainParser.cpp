/*
 * Turns a text into a flat vector of script elements in one forward pass. Each line is trimmed and
 * settled by the first test that accepts it, in the order blank, heading, cue, parenthetical,
 * transition, with action for what remains. The patterns are compiled on first use and held in
 * function-local statics, so later calls reuse them.
 */
#include "fountain/FountainParser.h"

#include "fountain/FountainImporter.h"

#include <QStringList>

namespace vivevod {

namespace {

using namespace fountaintext;

// A scene heading of the light reader: a prefix, a full stop and some text.
const icu::RegexPattern& headingPattern() {
    // The full stop and some text after it are both required: "INT. HOUSE" matches, "INT HOUSE"
    // and a bare "INT." do not.
    static const icu::RegexPattern* const pattern = compileConstantPattern(
        uR"re(^(?:OMIT\s+)?(INT|EXT|I\/E|INT\/EXT|INT\.\/EXT\.)\s*\.\s*.+)re",
        UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

const icu::RegexPattern& parentheticalPattern() {
    static const icu::RegexPattern* const pattern = compileConstantPattern(uR"re(^\(.+\)$)re", 0);
    return *pattern;
}

const icu::RegexPattern& transitionPattern() {
    static const icu::RegexPattern* const pattern =
        compileConstantPattern(uR"re(^[A-Z\s]+TO:$)re", 0);
    return *pattern;
}

ScriptElement element(ElementType type, const QString& content) {
    ScriptElement e;
    e.type = type;
    e.content = content;
    return e;
}

}  // namespace

std::vector<ScriptElement> FountainParser::parse(const QString& text,
                                                 const std::function<QString()>& idGenerator) {
    // Stripping comes before the split, so a boneyard over several lines takes its inner line
    // breaks with it.
    const QStringList lines = FountainImporter::strippingBoneyard(text).split(u'\n');
    std::vector<ScriptElement> elements;
    elements.reserve(static_cast<std::size_t>(lines.size()));

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString t = trimmedWhitespaceAndNewlines(lines[i]);
        if (t.isEmpty()) {
            ScriptElement blank;
            blank.type = ElementType::none;
            elements.push_back(std::move(blank));
            continue;
        }
        // Tested before the cue, because a heading in capitals such as "INT. HOUSE" also has the
        // shape of a cue.
        if (search(headingPattern(), t)) {
            ScriptElement heading = element(ElementType::sceneHeading, t);
            // Calling an empty std::function would throw, so without a generator the heading keeps
            // its default id.
            if (idGenerator) {
                heading.id = idGenerator();
            }
            heading.sceneNumber = QString();
            elements.push_back(std::move(heading));
            continue;
        }
        if (FountainImporter::matchesCueLineShape(t)) {
            elements.push_back(element(ElementType::character, t));
            // The cue takes the next line as its speech unless that line is blank or opens a
            // parenthetical.
            if (i + 1 < lines.size()) {
                const QString next = trimmedWhitespaceAndNewlines(lines[i + 1]);
                if (!next.isEmpty() && !next.startsWith(u'(')) {
                    elements.push_back(element(ElementType::dialogue, next));
                    // Skips the line just taken as speech, which would otherwise be classified a
                    // second time.
                    ++i;
                }
            }
            continue;
        }
        if (search(parentheticalPattern(), t)) {
            elements.push_back(element(ElementType::parenthetical, t));
            continue;
        }
        if (search(transitionPattern(), t)) {
            elements.push_back(element(ElementType::transition, t));
            continue;
        }
        elements.push_back(element(ElementType::action, t));
    }
    return elements;
}

}  // namespace vivevod
