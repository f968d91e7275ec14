/*
 * Divides the editor's text into scenes and collects the names of the characters who have cues.
 * Both scans first flatten the text into a list of paragraphs in which a cue already carries its
 * upper-case name, then pick out names or headings by index in that list. Names asked for by the
 * caller and names read from the text go through the same cutting and upper-casing, so plain
 * equality decides a match. Nothing is kept between calls; each scan reads the whole text again.
 */
#include "editor/engine/TextSidesPlanner.h"

#include "editor/engine/AttributedText.h"
#include "editor/engine/CueParagraph.h"
#include "editor/engine/TextAttributeKey.h"
#include "text/ScreenplayText.h"

#include <algorithm>

namespace vivevod {

namespace {

struct Paragraph {
    TextRange range;
    // Empty when the first unit's attributes name no known type; such a paragraph counts neither
    // as a cue nor as a heading.
    std::optional<ElementType> type;
    // A cue's name (upper case, possibly empty); empty for every other paragraph.
    QString cueName;
};

bool isCue(const Paragraph& p) {
    return p.type && isAnyCharacterCue(*p.type);
}

std::vector<Paragraph> paragraphs(const AttributedText& text) {
    std::vector<Paragraph> out;
    const qsizetype length = text.length();
    qsizetype position = 0;
    while (position < length) {
        const TextRange range = text.paragraphRange(position);
        Paragraph p{range, textattr::storedElementType(text.attributes(range.location)), {}};
        if (isCue(p)) {
            p.cueName = TextSidesPlanner::cueName(text, range);
        }
        out.push_back(std::move(p));
        // Moves on by at least one unit, so the loop ends even if a paragraph range comes back
        // empty.
        position = std::max(range.end(), position + 1);
    }
    return out;
}

}  // namespace

QString TextSidesPlanner::normalizedCue(const QString& cue) {
    QString name = text::trimmedWhitespaceAndNewlines(cue);
    // One cut can uncover another, so passes repeat until one changes nothing: "ANNA ^ (V.O.)"
    // becomes "ANNA ^", then "ANNA", and the third pass returns it. A pass only ever shortens the
    // name, so the loop ends.
    while (true) {
        const QString before = name;
        while (name.endsWith(u'^')) {
            name.chop(1);
            name = text::trimmedSpacesAndTabs(name);
        }
        // A trailing parenthetical: white space, "(", anything but ")", ")", white space, at the
        // end. Its "(" is the first one after the last other ")".
        qsizetype end = name.size();
        while (end > 0 && name[end - 1].isSpace()) {
            --end;
        }
        if (end > 0 && name[end - 1] == u')') {
            // When `end` is 1 the start index would be -1, which lastIndexOf() takes as the last
            // character, so that case skips the search. In "A (B) (C)" the earlier ")" is at 4,
            // the search for "(" starts at 5 and only " (C)" goes in this pass.
            const qsizetype close = end >= 2 ? name.lastIndexOf(u')', end - 2) : -1;
            const qsizetype open = name.indexOf(u'(', close + 1);
            if (open >= 0 && open < end - 1) {
                qsizetype start = open;
                while (start > 0 && name[start - 1].isSpace()) {
                    --start;
                }
                name.truncate(start);
            }
        }
        if (name == before) {
            return name;
        }
    }
}

QString TextSidesPlanner::cueName(const AttributedText& text, TextRange paragraph) {
    return text::upperCased(normalizedCue(CueParagraph::nameText(text, paragraph)));
}

bool TextSidesPlanner::cueMatches(const QString& character, const QString& cueText) {
    const QString wanted = text::upperCased(normalizedCue(character));
    // Without this check an empty name would match a cue that is cut down to nothing, such as
    // "(V.O.)".
    if (wanted.isEmpty()) {
        return false;
    }
    return text::upperCased(normalizedCue(cueText)) == wanted;
}

std::vector<QString> TextSidesPlanner::uniqueCharacters(const AttributedText& text) {
    std::vector<QString> names;
    for (const Paragraph& p : paragraphs(text)) {
        const QString& name = p.cueName;
        if (!name.isEmpty() && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    // Orders by UTF-16 code units, not by a locale's alphabet: "É" comes after "Z".
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<TextSidesPlanner::ScenePlan> TextSidesPlanner::plan(const AttributedText& text,
                                                                const QString& character) {
    const std::vector<Paragraph> all = paragraphs(text);
    if (all.empty()) {
        return {};
    }
    std::vector<std::size_t> headings;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].type == ElementType::sceneHeading) {
            headings.push_back(i);
        }
    }
    const qsizetype length = text.length();
    // Without headings there is nothing to choose between: one plan holds the whole text, included
    // whoever the character is.
    if (headings.empty()) {
        return {ScenePlan{TextRange{0, length}, true, TextRange{0, 0}, std::nullopt}};
    }
    // Whether the character has a cue among the paragraphs [from, to).
    const QString wanted = text::upperCased(normalizedCue(character));
    const auto speaks = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            // Paragraphs that are not cues have an empty cueName, so an empty `wanted` would match
            // them if it were not ruled out here.
            if (!wanted.isEmpty() && all[i].cueName == wanted) {
                return true;
            }
        }
        return false;
    };
    std::vector<ScenePlan> plans;
    // The index in `all` one past the last paragraph of scene `h`; `h` itself counts headings, not
    // paragraphs.
    const auto sceneEnd = [&](std::size_t h) {
        return h + 1 < headings.size() ? headings[h + 1] : all.size();
    };
    // Text before the first heading takes its flag from the first scene, so the two are included
    // or left out together.
    if (headings.front() > 0) {
        plans.push_back(ScenePlan{TextRange{0, all[headings.front()].range.location},
                                  speaks(headings.front(), sceneEnd(0)), TextRange{0, 0},
                                  std::nullopt});
    }
    // A scene runs up to the next heading's start, so plans meet without gaps: headings at 40 and
    // 100 in a text of 150 units give (0, 40), (40, 60) and (100, 50).
    for (std::size_t h = 0; h < headings.size(); ++h) {
        const Paragraph& heading = all[headings[h]];
        const qsizetype end =
            h + 1 < headings.size() ? all[headings[h + 1]].range.location : length;
        plans.push_back(ScenePlan{TextRange{heading.range.location, end - heading.range.location},
                                  speaks(headings[h], sceneEnd(h)), heading.range,
                                  textattr::string(text.attributes(heading.range.location),
                                                   TextAttributeKey::sceneNumber)});
    }
    return plans;
}

}  // namespace vivevod
