// The cue-script text: the planner's rows turned back into the editor's own
// paragraphs.
#include "pagination/PDFExporter.h"

#include "analysis/CueScriptPlanner.h"
#include "analysis/SidesPlanner.h"
#include "editor/engine/EditorBuffer.h"
#include "model/Script.h"
#include "pagination/PrintAttributeKey.h"
#include "renderkit/ScreenplayLayout.h"
#include "text/ScreenplayText.h"

#include <algorithm>

namespace vivevod {
namespace {

// Attributes of a line of the action type in the body font, centred or not.
TextAttributes actionLineAttributes() {
    TextAttributes attributes;
    const QFont font = ScreenplayLayout::bodyFont();
    attributes.setFontFamilies(QStringList{font.family()});
    attributes.setFontPointSize(font.pointSizeF());
    attributes.setForeground(QColor(Qt::black));
    textattr::set(attributes, TextAttributeKey::elementType, rawValue(ElementType::action));
    return attributes;
}

}  // namespace

// Turns a side-by-side type into its single-column counterpart, so dualDialogueCharacter becomes
// character. The type at the first character decides for the whole range, which should therefore
// lie within one paragraph; other types stay as they are.
void PDFExporter::demoteDualDialogueTypes(AttributedString& text, TextRange range) {
    if (range.length < 1) {
        return;
    }
    std::optional<ElementType> demoted;
    switch (textattr::elementType(text.attributes(range.location))) {
        case ElementType::dualDialogueCharacter:
            demoted = ElementType::character;
            break;
        case ElementType::dualDialogue:
            demoted = ElementType::dialogue;
            break;
        case ElementType::dualDialogueParenthetical:
            demoted = ElementType::parenthetical;
            break;
        default:
            break;
    }
    if (demoted) {
        text.addAttribute(TextAttributeKey::elementType, rawValue(*demoted), range);
    }
}

// Works in three steps: the paragraphs become a Script, the planner picks rows from it, and each
// row is copied back out of the original text with its attributes. Empty text or an empty set of
// characters returns false and leaves `text` alone. A plan without rows also returns false, but
// `text` has then been replaced by a message, so false does not mean unchanged.
bool PDFExporter::cueScriptLinesText(const std::set<QString>& characters, AttributedString& text,
                                     const PDFExportOptions& options) {
    if (text.length() == 0 || characters.empty()) {
        return false;
    }
    const std::vector<TextRange> paragraphs = text.paragraphRanges();
    Script script;
    script.id = QStringLiteral("print");
    // Each paragraph's element holds its content as the script saves it: no force marker, centring
    // marks or right-hand caret, which the planner would take for part of a name or a line.
    std::vector<TextRange> contents;
    for (const TextRange& paragraph : paragraphs) {
        const TextRange content = EditorBuffer::contentRange(text, paragraph.location);
        ScriptElement element;
        element.type = textattr::elementType(text.attributes(paragraph.location));
        element.content = text::trimmedWhitespaceAndNewlines(text.substring(content));
        // One element for each paragraph, blank ones included: a row's elementIndex() is used
        // below as an index into both `paragraphs` and `contents`.
        script.elements.push_back(element);
        contents.push_back(content);
    }
    std::set<QString> canonical;
    for (const QString& name : characters) {
        canonical.insert(SidesPlanner::canonicalName(name));
    }
    const CueScriptPlanner::CueScriptPlan plan = CueScriptPlanner::plan(
        script, canonical,
        CueScriptPlanner::Options(options.cueScriptTailOnly, options.cueScriptTailWordCount));

    AttributedString result;
    // Leaves out the paragraph's own line feed, because the loop adds one after each row. A
    // paragraph at 10 with length 6 that ends in a line feed gives 10 with length 5.
    const auto sourceOf = [&](qsizetype index) {
        TextRange range = paragraphs[std::size_t(index)];
        if (range.length > 0 && text.text().at(range.end() - 1) == u'\n') {
            --range.length;
        }
        return range;
    };
    for (const CueScriptPlanner::Row& row : plan.rows) {
        using Case = CueScriptPlanner::Row::Case;
        AttributedString piece;
        // An elision stands for no single paragraph, so its text and attributes are made here.
        if (row.rowCase() == Case::elision) {
            TextAttributes attributes = actionLineAttributes();
            textattr::set(attributes, TextAttributeKey::isCentered, true);
            piece = AttributedString(QStringLiteral("\u00B7 \u00B7 \u00B7"), attributes);
        } else {
            const qsizetype index = row.elementIndex().value_or(0);
            // A row that points outside the text is dropped together with its line feed.
            if (index < 0 || std::size_t(index) >= paragraphs.size()) {
                continue;
            }
            const TextRange source = sourceOf(index);
            // The tail is a string from the planner, not a range of the text, so it gets one set
            // of attributes throughout. A cue-in without a tail is copied whole below, with its
            // formatting runs.
            if (row.rowCase() == Case::cueIn && row.tailText()) {
                // The tail takes the attributes of the line's text, not of a marker before it.
                const qsizetype from = contents[std::size_t(index)].location;
                piece = AttributedString(*row.tailText(), text.attributes(from));
            } else {
                piece = text.attributedSubstring(source);
            }
            const TextRange whole{0, piece.length()};
            const bool actor = row.rowCase() == Case::actorCue || row.rowCase() == Case::actorBody;
            if (actor && !piece.isEmpty()) {
                // Bold is for the character's cue alone, while the tint and the margin bar below
                // mark cue and body alike and may both be set.
                if (row.rowCase() == Case::actorCue && options.cueScriptBoldCue) {
                    piece.modifyAttributes(whole, [](TextAttributes& attributes) {
                        attributes.setFontWeight(QFont::Bold);
                    });
                }
                piece.modifyAttributes(whole, [&](TextAttributes& attributes) {
                    if (options.cueScriptHighlightDialogueTint) {
                        attributes.setProperty(propertyId(PrintAttributeKey::sidesHighlight), true);
                    }
                    if (options.cueScriptHighlightMarginBar) {
                        attributes.setProperty(propertyId(PrintAttributeKey::sidesMarginBar), true);
                    }
                });
            }
            demoteDualDialogueTypes(piece, whole);
        }
        // The line feed takes the attributes of the piece's last character, so that the element
        // type holds to the end of the paragraph; after an empty piece it is plain.
        const TextAttributes lineFeed =
            piece.isEmpty() ? TextAttributes() : piece.attributes(piece.length() - 1);
        result.append(piece);
        result.append(QStringLiteral("\n"), lineFeed);
    }
    // Line feeds separate the rows, but the loop also puts one after the last: two rows A and B
    // give "A\nB\n", cut here to "A\nB" so that no empty paragraph follows.
    if (result.length() > 0 && result.text().endsWith(u'\n')) {
        result.deleteCharacters(TextRange{result.length() - 1, 1});
    }
    // Nothing was produced, so the text names the characters instead: the canonical names ANNA and
    // BOB give "No lines found for ANNA, BOB."
    if (result.length() == 0) {
        QStringList names(canonical.begin(), canonical.end());
        std::sort(names.begin(), names.end());
        result = AttributedString(QStringLiteral("No lines found for ") +
                                      names.join(QStringLiteral(", ")) + QStringLiteral("."),
                                  actionLineAttributes());
    }
    // Replaced only now, since the loop reads `text` through ranges that belong to its original
    // content.
    text = result;
    return !plan.rows.empty();
}

}  // namespace vivevod
