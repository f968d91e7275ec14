/*
 * Writes text colours into the storage's own attributes, speech by speech, from the highlight
 * names in the controller's character data. A full pass walks the paragraphs forwards and carries
 * the current cue's colour into the speech below it; the narrow pass starts at one location, walks
 * back to the cue and recolours only that block. Both sort paragraphs into the same groups and
 * paint through the same helper, so notes, markers and revised characters are treated alike. Names
 * without a usable highlight fall back to the theme's body colour.
 */
#include "editor/view/CharacterColors.h"

#include "editor/engine/CueParagraph.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/RevisionType.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewSettings.h"
#include "editor/view/RepaintSink.h"
#include "marks/AuthorshipMarks.h"
#include "marks/ViewMarks.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "text/ScreenplayText.h"

#include <array>

namespace vivevod {

namespace {

// What a paragraph does to the colour being carried: a cue sets it, speech takes it, and the other
// two end it. Neutral paragraphs are also left unpainted, while other ones are painted in the body
// colour.
enum class Group { cue, speech, neutral, other };

// Callers pass the attributes of a paragraph's first character, which therefore decide for the
// whole paragraph. Without a stored element type it counts as other, which ends a speech.
Group groupOf(const TextAttributes& attributes) {
    const std::optional<ElementType> type = textattr::storedElementType(attributes);
    if (!type) {
        return Group::other;
    }
    switch (*type) {
        case ElementType::character:
        case ElementType::dualDialogueCharacter:
            return Group::cue;
        case ElementType::dialogue:
        case ElementType::parenthetical:
        case ElementType::dualDialogue:
        case ElementType::dualDialogueParenthetical:
            return Group::speech;
        case ElementType::synopsis:
        case ElementType::section:
            return Group::neutral;
        default:
            return Group::other;
    }
}

QString paragraphName(const TextStorage& storage, TextRange paragraph) {
    return CueParagraph::editorName(storage, paragraph);
}

struct PaintContext {
    QColor note;
    QColor marker;
};

// Whether the revision colours lie over a character: revised characters show their revision's
// colour (or the grey of a suggested deletion), laid after the character colours.
bool revisionColoured(const TextAttributes& a) {
    // A character that has a revision level but no revision type also counts as coloured, because
    // an empty optional differs from every value. Only the characterRemoved type lets a character
    // with a level be painted here.
    return textattr::integer(a, TextAttributeKey::revisionLevel).has_value() &&
           textattr::integer(a, TextAttributeKey::revisionType) !=
               rawValue(RevisionType::characterRemoved);
}

// One paragraph in colour `color`, its notes in the note colour and its marker characters (a
// leading force marker, a dual-dialogue caret, the ">" and "<" of a centred line, a scene number)
// in the marker colour. Revised characters keep their revision's colour: colouring them here
// only for the revision colours to come back would change the text, and lay out and repaint its
// lines, twice on every keystroke in a revised speech.
void colourParagraph(TextStorage& storage, TextRange paragraph, const QColor& color,
                     const PaintContext& context) {
    if (paragraph.length <= 0) {
        return;
    }
    storage.modifyAttributes(paragraph, [&](TextAttributes& a) {
        if (revisionColoured(a)) {
            return;
        }
        // The marker test comes first, so a marker character inside a note takes the marker
        // colour.
        if (textattr::isTrue(a, TextAttributeKey::forceMarkerChar)) {
            textattr::setForeground(a, context.marker);
        } else {
            textattr::setForeground(
                a, textattr::isTrue(a, TextAttributeKey::folNote) ? context.note : color);
        }
    });
}

// With markers switched off they are only faded to 15 % opacity; the characters stay in the text.
PaintContext paintContext(const Theme& theme, bool showFountainMarkers) {
    QColor marker = theme.dimGlyph;
    if (!showFountainMarkers) {
        marker.setAlphaF(0.15f);
    }
    return PaintContext{theme.folNote, marker};
}

}  // namespace

// The match is exact and case-sensitive: "red" gives a colour, "Red" gives nothing. An empty
// result tells callers to use their fallback.
std::optional<QColor> CharacterColors::highlightColor(const QString& named) {
    struct Entry {
        const char* name;
        double r, g, b;
    };
    static constexpr std::array<Entry, 19> palette = {{
        {"red", 0.86, 0.20, 0.20},     {"orange", 0.90, 0.45, 0.10}, {"amber", 0.85, 0.62, 0.05},
        {"yellow", 0.78, 0.65, 0.05},  {"lime", 0.45, 0.70, 0.10},   {"green", 0.18, 0.65, 0.25},
        {"emerald", 0.10, 0.62, 0.42}, {"teal", 0.05, 0.58, 0.58},   {"cyan", 0.10, 0.60, 0.75},
        {"sky", 0.20, 0.55, 0.85},     {"blue", 0.20, 0.40, 0.85},   {"indigo", 0.30, 0.32, 0.82},
        {"violet", 0.45, 0.28, 0.85},  {"purple", 0.55, 0.27, 0.82}, {"fuchsia", 0.75, 0.22, 0.75},
        {"pink", 0.85, 0.30, 0.55},    {"rose", 0.85, 0.27, 0.38},   {"bronze", 0.55, 0.38, 0.22},
        {"slate", 0.36, 0.40, 0.48},
    }};
    for (const Entry& entry : palette) {
        if (named == QLatin1String(entry.name)) {
            return QColor::fromRgbF(float(entry.r), float(entry.g), float(entry.b), 1.0f);
        }
    }
    return std::nullopt;
}

// The body colour is the answer in each failing case: no controller, no entry for the name, an
// entry without a highlight, or a highlight name the palette does not know.
QColor CharacterColors::characterColor(const QString& forCharacter, const Theme& theme) const {
    if (EditorController* controller = m_collaborators.controller.data()) {
        const CharacterDataMap& data = controller->characterData();
        const auto found = data.find(forCharacter);
        if (found != data.end() && found->second.highlightColor) {
            if (const auto color = highlightColor(*found->second.highlightColor)) {
                return *color;
            }
        }
    }
    return theme.bodyText;
}

bool CharacterColors::anyCharacterColored() const {
    if (EditorController* controller = m_collaborators.controller.data()) {
        for (const auto& [name, info] : controller->characterData()) {
            // A highlight name outside the palette does not count, in step with the painting,
            // which would show that character in the body colour.
            if (info.highlightColor && highlightColor(*info.highlightColor)) {
                return true;
            }
        }
    }
    return false;
}

void CharacterColors::applyCharacterColors() {
    TextStorage& storage = m_document.textStorage();
    const qsizetype length = storage.length();
    if (length == 0) {
        return;
    }
    const Theme& theme = ThemeStore::shared().current();
    const QColor body = theme.bodyText;
    const PaintContext context = paintContext(theme, m_settings.showFountainMarkers);
    // The character data are read once per pass.
    CharacterDataMap data;
    if (EditorController* controller = m_collaborators.controller.data()) {
        data = controller->characterData();
    }
    // The same lookup and fallback as characterColor(), but on this pass's own copy of the data.
    const auto colourFor = [&](const QString& name) -> QColor {
        const auto found = data.find(name);
        if (found != data.end() && found->second.highlightColor) {
            if (const auto color = highlightColor(*found->second.highlightColor)) {
                return *color;
            }
        }
        return body;
    };
    storage.performEditingTransaction([&] {
        // The colour of the speech being walked. After a cue whose colour is red, the dialogue
        // below is painted red; an action paragraph then clears it, and dialogue that follows
        // without a new cue gets the body colour.
        std::optional<QColor> current;
        qsizetype position = 0;
        while (position < length) {
            const TextRange paragraph = storage.paragraphRange(position);
            switch (groupOf(storage.attributes(paragraph.location))) {
                case Group::cue: {
                    const QString name = paragraphName(storage, paragraph);
                    // A cue without a name clears the colour rather than keeping the previous
                    // speaker's, so it and its speech are painted in the body colour.
                    current =
                        name.isEmpty() ? std::nullopt : std::optional<QColor>(colourFor(name));
                    colourParagraph(storage, paragraph, current.value_or(body), context);
                    break;
                }
                case Group::speech:
                    colourParagraph(storage, paragraph, current.value_or(body), context);
                    break;
                case Group::neutral:
                    current.reset();
                    break;
                case Group::other:
                    current.reset();
                    colourParagraph(storage, paragraph, body, context);
                    break;
            }
            // Always moves on by at least one character, so a paragraph range that ends at the
            // current position cannot hold the loop in place. Only attributes change in the pass,
            // so the length read at the start stays valid.
            position = std::max(paragraph.end(), position + 1);
        }
    });
    m_repaints.setNeedsDisplay();
}

// Gives up without touching any colour when the location is not in a speech headed by a named cue.
// Otherwise it repaints the cue and the speech paragraphs directly after it.
void CharacterColors::recolorCueBlock(qsizetype location) {
    TextStorage& storage = m_document.textStorage();
    const qsizetype length = storage.length();
    if (length == 0 || !m_collaborators.controller.data()) {
        return;
    }
    // A caret at the very end of the text has no character under it: with length 100, location 100
    // becomes 99 and selects the last paragraph. The empty text was ruled out above, so the upper
    // bound is never negative.
    TextRange paragraph = storage.paragraphRange(std::clamp<qsizetype>(location, 0, length - 1));
    // Back to the cue that heads the speech.
    while (true) {
        const TextAttributes attributes = storage.attributes(paragraph.location);
        const std::optional<ElementType> type = textattr::storedElementType(attributes);
        const Group group = groupOf(attributes);
        if (group == Group::cue) {
            break;
        }
        if (group != Group::speech || !type) {
            return;  // not inside a speech
        }
        QString text = storage.substring(paragraph);
        text.remove(QLatin1Char('\n'));
        // A blank speech paragraph ends the search, as does reaching the start of the text without
        // a cue.
        if (text::trimmedWhitespaceAndNewlines(text).isEmpty() || paragraph.location == 0) {
            return;
        }
        // The character before a paragraph's start belongs to the paragraph above. The check for
        // location 0 just before this keeps the index from going negative.
        paragraph = storage.paragraphRange(paragraph.location - 1);
    }
    const QString name = paragraphName(storage, paragraph);
    if (name.isEmpty()) {
        return;
    }
    const Theme& theme = ThemeStore::shared().current();
    const QColor color = characterColor(name, theme);
    const PaintContext context = paintContext(theme, m_settings.showFountainMarkers);
    storage.performEditingTransaction([&] {
        colourParagraph(storage, paragraph, color, context);
        // From the cue's end downwards, the first paragraph that is not speech ends the block, so
        // the next cue keeps its own colour.
        qsizetype position = paragraph.end();
        while (position < length) {
            const TextRange next = storage.paragraphRange(position);
            if (groupOf(storage.attributes(next.location)) != Group::speech) {
                break;
            }
            colourParagraph(storage, next, color, context);
            position = std::max(next.end(), position + 1);
        }
    });
}

void CharacterColors::refreshFocusAndAuthorship(qsizetype location) {
    m_authorship.refreshAt(location);
}

}  // namespace vivevod
