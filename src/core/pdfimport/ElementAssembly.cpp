/*
 * Turns the typed lines of a PDF import into screenplay elements. The main loop walks the lines by
 * index, and its branches take one or more rows and move the index past them. Rows of one
 * paragraph are gathered by collectParagraph, and side-by-side speeches by dualDialogueBlock,
 * which declines rows that do not form a full block so that the ordinary branches handle them. Two
 * values carry over between lines: a scene number waiting for its heading, and whether the latest
 * cue was marked as dual. The finished list passes through both cleanup passes before it is
 * returned.
 */
#include "pdfimport/ElementAssembly.h"

#include "pdfimport/ElementCleanup.h"
#include "pdfimport/PDFImporter.h"
#include "pdfimport/PdfImportText.h"
#include "pdfimport/Shapes.h"
#include "text/ScreenplayText.h"

#include <unicode/uchar.h>

#include <QStringList>

#include <array>
#include <cmath>

namespace vivevod {

namespace {

using Kind = LineType::Kind;

ScriptElement makeElement(ElementType type, const QString& content) {
    ScriptElement element;
    element.type = type;
    element.content = content;
    return element;
}

// Colons, quotes and dashes count as endings too. The answer matters only where a paragraph may
// cross a page break; within a page the line spacing decides.
bool endsSentence(const QString& text) {
    static const std::array<QStringView, 9> endings = {u".",      u"!",      u"?",      u":", u"\"",
                                                       u"\u201D", u"\u2026", u"\u2014", u"--"};
    for (const QStringView ending : endings) {
        if (text.endsWith(ending)) {
            return true;
        }
    }
    return false;
}

bool beginsInLowerCase(const QString& text) {
    return pdfimport::isLowerCaseScalar(pdfimport::firstScalar(text));
}

// The text of `line` appended to a paragraph.
void join(ElementAssembly::Paragraph& paragraph, const ImportRow& row) {
    // The plain text decides for both versions, so markup characters at the end of the styled text
    // cannot change the spacing and the two stay in step.
    if (ElementAssembly::joinsWithoutSpace(paragraph.text, row.text)) {
        paragraph.text += row.text;
        paragraph.styledText += row.styledText;
    } else {
        paragraph.text += u' ';
        paragraph.text += row.text;
        paragraph.styledText += u' ';
        paragraph.styledText += row.styledText;
    }
}

// y grows upwards, so the lower row has the smaller y. A gap of zero or less rejects rows on the
// same baseline or higher up. With a pitch of 14 the limit is 22.4 points: a row 14 below
// continues the text, one 28 below, after an empty line, does not.
bool directlyBelow(const ImportRow& upper, const ImportRow& lower, double linePitch) {
    const double gap = upper.y - lower.y;
    return gap > 0 && gap < 1.6 * linePitch;
}

// The first letter of the text is an upper-case letter.
bool firstLetterIsUpperCase(const QString& text) {
    // Leading brackets, digits and spaces are skipped, so "(Beat)" is judged by its B. A text
    // without letters gives false.
    for (const char32_t scalar : text.toUcs4()) {
        if (u_isalpha(UChar32(scalar))) {
            return u_isupper(UChar32(scalar));
        }
    }
    return false;
}

QString trimmedOf(QStringView text, QStringView characters) {
    return text::trimmedBy(text, [&](char16_t c) { return characters.contains(QChar(c)); });
}

}  // namespace

QString ElementAssembly::cleanedCue(const QString& text) {
    QString cleaned;
    cleaned.reserve(text.size());
    bool inWhiteSpace = false;
    for (const QChar c : text) {
        // A caret leaves inWhiteSpace as it was, so the spaces on both sides of it still collapse
        // into one: "ANNA ^ (V.O.)" becomes "ANNA (V.O.)".
        if (c == u'^') {
            continue;
        }
        if (text::isWhitespaceOrNewline(c.unicode())) {
            if (!inWhiteSpace) {
                cleaned += u' ';
            }
            inWhiteSpace = true;
            continue;
        }
        inWhiteSpace = false;
        cleaned += c;
    }
    return pdfimport::trimmedSpacesAndTabs(cleaned);
}

ElementAssembly::Paragraph ElementAssembly::collectParagraph(const std::vector<TypedLine>& lines,
                                                             std::size_t from, std::size_t end,
                                                             const ColumnModel& model) {
    const TypedLine& first = lines[from];
    // The first row is taken unconditionally, so next is at least from + 1 and a caller that
    // continues at next always advances. The index `from` must be below `end`.
    Paragraph paragraph{first.row.text, first.row.styledText, from + 1};
    std::size_t previous = from;
    // Each centred line is a paragraph of its own.
    while (paragraph.next < end && !first.type.centered) {
        const TypedLine& line = lines[paragraph.next];
        // The whole type is compared, not just its kind, so rows that differ in another part of
        // the type stay apart.
        if (!(line.type == first.type)) {
            break;
        }
        const ImportRow& above = lines[previous].row;
        if (line.row.pageNumber == above.pageNumber) {
            if (!directlyBelow(above, line.row, model.linePitch)) {
                break;
            }
            // The indent is measured against the row just above, not the paragraph's first row, so
            // 108, 114, 120 stays together while a jump from 108 to 120 starts a new action
            // paragraph.
            if (first.type.kind == Kind::action && std::abs(line.row.x - above.x) > 8) {
                break;
            }
        } else if (endsSentence(paragraph.text) && !beginsInLowerCase(line.row.text)) {
            // Spacing says nothing across a page break, so the wording decides. After "He opens
            // the" the next page's line joins whatever its case; after "He opens the door." only a
            // line beginning in lower case does.
            break;
        }
        join(paragraph, line.row);
        previous = paragraph.next;
        ++paragraph.next;
    }
    return paragraph;
}

bool ElementAssembly::joinsWithoutSpace(const QString& prev, const QString& next) {
    if (next.isEmpty()) {
        return false;
    }
    const QChar first = next.front();
    // These marks are tested before the lower-case check below, which would turn them away because
    // they are not letters.
    if (first == u',' || first == u';' || first == u':') {
        return true;
    }
    if (!beginsInLowerCase(next)) {
        return false;
    }
    if (prev.endsWith(QChar(0x2014))) {
        return true;
    }
    // The hyphen itself is kept: "well-" and "known" give "well-known". It must follow a letter or
    // digit, so "wait --" and "then" still get a space. The size test guarantees a character
    // before the hyphen to look at.
    if (prev.endsWith(u'-') && prev.size() >= 2) {
        const QStringView beforeHyphen = QStringView(prev).first(prev.size() - 1);
        const UChar32 scalar = UChar32(pdfimport::lastScalar(beforeHyphen));
        return u_isalpha(scalar) || u_isdigit(scalar);
    }
    return false;
}

bool ElementAssembly::parensBalanced(const QString& text) {
    int depth = 0;
    for (const QChar c : text) {
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            // Clamping at zero keeps a stray ")" from cancelling a later "(": ") (beat" ends at
            // depth 1 and counts as open.
            depth = std::max(depth - 1, 0);
        }
    }
    return depth == 0;
}

std::optional<ElementAssembly::Block> ElementAssembly::dualDialogueBlock(
    const std::vector<TypedLine>& lines, std::size_t at, const ColumnModel& model) {
    const ImportRow& opening = lines[at].row;
    if (!opening.dualGroup) {
        return std::nullopt;
    }
    // A run is consecutive lines of one side, in the group and on the page of the opening line, so
    // a block never spans a page break.
    const auto inRun = [&](std::size_t i, DualSide side) {
        const ImportRow& row = lines[i].row;
        return row.dualGroup == opening.dualGroup && row.dualSide == side &&
               row.pageNumber == opening.pageNumber;
    };
    std::size_t leftEnd = at;
    while (leftEnd < lines.size() && inRun(leftEnd, DualSide::left)) {
        ++leftEnd;
    }
    std::size_t rightEnd = leftEnd;
    while (rightEnd < lines.size() && inRun(rightEnd, DualSide::right)) {
        ++rightEnd;
    }
    // Both runs must exist and begin with a cue. Otherwise nothing is emitted and the caller
    // treats line `at` as an ordinary line.
    if (leftEnd == at || rightEnd == leftEnd || lines[at].type.kind != Kind::character ||
        lines[leftEnd].type.kind != Kind::character) {
        return std::nullopt;
    }
    Block block;
    const auto emitRun = [&](std::size_t begin, std::size_t end, ElementType cue,
                             ElementType parenthetical, ElementType dialogue) {
        // The loop has no step of its own; each branch must advance k by at least one line.
        for (std::size_t k = begin; k < end;) {
            const TypedLine& line = lines[k];
            if (line.type.kind == Kind::character) {
                block.elements.push_back(makeElement(cue, cleanedCue(line.row.text)));
                ++k;
            } else if (line.type.kind == Kind::parenthetical) {
                // Passing the run's end, not the document's, keeps a left-hand parenthetical from
                // absorbing rows of the right-hand speech.
                const Paragraph paragraph = collectParagraph(lines, k, end, model);
                block.elements.push_back(makeElement(parenthetical, paragraph.styledText));
                k = paragraph.next;
            } else {
                // The first row is taken whatever its kind, which keeps the loop moving. Action
                // rows inside a speech are folded into it, since within a run they belong to the
                // speaker. Rows are joined with a plain space here, without the rules of
                // joinsWithoutSpace.
                QString body = line.row.styledText;
                ++k;
                while (k < end && (lines[k].type.kind == Kind::dialogue ||
                                   lines[k].type.kind == Kind::action)) {
                    body += u' ' + lines[k].row.styledText;
                    ++k;
                }
                block.elements.push_back(makeElement(dialogue, body));
            }
        }
    };
    emitRun(at, leftEnd, ElementType::character, ElementType::parenthetical, ElementType::dialogue);
    // Only the right-hand speech gets the dual types; the left keeps the ordinary ones. The
    // separator pass relies on this to keep the two speeches adjacent.
    emitRun(leftEnd, rightEnd, ElementType::dualDialogueCharacter,
            ElementType::dualDialogueParenthetical, ElementType::dualDialogue);
    block.next = rightEnd;
    return block;
}

// The lines are taken by value because the cue branch rewrites the row after a cue. The vector is
// never resized, so references into it stay valid through the loop.
std::vector<ScriptElement> PDFImporter::assembleElements(std::vector<TypedLine> lines,
                                                         const ColumnModel& model) {
    if (lines.empty()) {
        return {};
    }
    const std::size_t count = lines.size();
    std::vector<ScriptElement> elements;
    std::optional<QString> pendingSceneNumber;
    bool lastCueWasDual = false;

    std::size_t k = 0;
    while (k < count) {
        TypedLine& line = lines[k];
        if (line.row.dualGroup && line.row.dualSide == DualSide::left) {
            if (std::optional<ElementAssembly::Block> block =
                    ElementAssembly::dualDialogueBlock(lines, k, model)) {
                for (ScriptElement& element : block->elements) {
                    elements.push_back(std::move(element));
                }
                k = block->next;
                continue;
            }
        }
        switch (line.type.kind) {
            case Kind::action: {
                const auto paragraph = ElementAssembly::collectParagraph(lines, k, count, model);
                elements.push_back(makeElement(ElementType::action, paragraph.styledText));
                if (line.type.centered) {
                    elements.back().isCentered = true;
                }
                k = paragraph.next;
                lastCueWasDual = false;
                break;
            }
            case Kind::character: {
                QString cue = line.row.text;
                if (k + 1 < count) {
                    ImportRow& below = lines[k + 1].row;
                    // An extension that wrapped onto the row below is moved back up to its cue.
                    // Its brackets are stripped and set again, so a match of "(V.O.)" below "ANNA"
                    // gives "ANNA (V.O.)".
                    if (const std::optional<Shapes::Match> match =
                            Shapes::firstMatch(Shapes::wrappedExtension(), below.text)) {
                        const QStringView matched =
                            QStringView(below.text).sliced(match->start, match->end - match->start);
                        cue += QStringLiteral(" (") + trimmedOf(matched, u"() \t") + u')';
                        const QString rest = text::trimmedWhitespaceAndNewlines(
                            QStringView(below.text).sliced(match->end));
                        // Both texts are replaced because later branches read one or the other;
                        // leaving either would print the extension twice.
                        below.text = rest;
                        below.styledText = rest;
                        if (rest.isEmpty()) {
                            // Nothing is left on the row, so it is retyped as furniture, which the
                            // loop steps over without emitting an empty element.
                            lines[k + 1].type = LineType::of(Kind::furniture);
                        }
                    }
                }
                // This must read the raw cue, because cleanedCue removes the caret. The flag then
                // gives the following dialogue and parentheticals their dual types until the next
                // cue, action, transition or scene heading.
                lastCueWasDual = cue.contains(u'^');
                elements.push_back(makeElement(
                    lastCueWasDual ? ElementType::dualDialogueCharacter : ElementType::character,
                    ElementAssembly::cleanedCue(cue)));
                ++k;
                break;
            }
            case Kind::parenthetical: {
                auto paragraph = ElementAssembly::collectParagraph(lines, k, count, model);
                // A wrapped parenthetical may have its later rows typed as dialogue or action.
                // While a bracket is open, such rows directly below on the same page are taken in:
                // "(looking at" and "the door)" become one element. The last row taken is always
                // at next - 1.
                while (!ElementAssembly::parensBalanced(paragraph.text) && paragraph.next < count) {
                    const TypedLine& next = lines[paragraph.next];
                    const ImportRow& above = lines[paragraph.next - 1].row;
                    if ((next.type.kind != Kind::dialogue && next.type.kind != Kind::action) ||
                        next.row.pageNumber != above.pageNumber ||
                        !directlyBelow(above, next.row, model.linePitch)) {
                        break;
                    }
                    join(paragraph, next.row);
                    ++paragraph.next;
                }
                ElementType type = lastCueWasDual ? ElementType::dualDialogueParenthetical
                                                  : ElementType::parenthetical;
                // The plain text is measured, so markup does not count towards the length: 80
                // characters can stay a parenthetical, 81 become action.
                if (pdfimport::characterCount(paragraph.text) >= 81) {
                    type = ElementType::action;
                } else if (!model.dialogueX && model.cueX &&
                           firstLetterIsUpperCase(paragraph.text)) {
                    // With a cue column but no dialogue column, the case of the first letter
                    // decides: "(Beat)" becomes action, "(beat)" stays a parenthetical.
                    type = ElementType::action;
                }
                elements.push_back(makeElement(type, paragraph.styledText));
                k = paragraph.next;
                break;
            }
            case Kind::dialogue: {
                const auto paragraph = ElementAssembly::collectParagraph(lines, k, count, model);
                elements.push_back(
                    makeElement(lastCueWasDual ? ElementType::dualDialogue : ElementType::dialogue,
                                paragraph.styledText));
                k = paragraph.next;
                break;
            }
            case Kind::transition:
                elements.push_back(makeElement(ElementType::transition, line.row.text));
                ++k;
                lastCueWasDual = false;
                break;
            case Kind::lyric:
                elements.push_back(makeElement(ElementType::lyric, line.row.styledText));
                ++k;
                break;
            case Kind::furniture:
                ++k;
                break;
            case Kind::sceneNumber:
                pendingSceneNumber = trimmedOf(line.row.text, u". \t");
                // The number is kept only if the very next line is a heading; otherwise it would
                // stick to some later, unrelated one.
                if (k + 1 >= count || lines[k + 1].type.kind != Kind::sceneHeading) {
                    pendingSceneNumber.reset();
                }
                ++k;
                break;
            case Kind::sceneHeading: {
                // A copy, so that dropping a margin number below leaves the line itself untouched.
                ImportRow row = line.row;
                std::optional<QString> marginNumber;
                // Two tokens are needed, so removing the last one cannot empty the heading. It
                // counts as a margin number only if it is short, has the right shape and stands
                // more than 36 points clear: after a token at 108 with width 200, one at 500
                // leaves a gap of 192 and qualifies, one at 340 leaves 32 and stays in the
                // heading.
                if (row.tokens.size() >= 2) {
                    const Token& last = row.tokens.back();
                    const Token& before = row.tokens[row.tokens.size() - 2];
                    if (pdfimport::characterCount(last.text) <= 8 &&
                        Shapes::matches(Shapes::sceneNumberShape(), last.text) &&
                        last.x - (before.x + before.width) > 36) {
                        marginNumber = trimmedOf(last.text, u".- \t");
                        row.tokens.pop_back();
                        QStringList plain;
                        QStringList styled;
                        for (const Token& token : row.tokens) {
                            plain << token.text;
                            styled << token.styledText.value_or(token.text);
                        }
                        row.text = pdfimport::trimmedSpacesAndTabs(plain.join(u' '));
                        row.styledText = pdfimport::trimmedSpacesAndTabs(styled.join(u' '));
                    }
                }
                QString heading = row.text;
                std::size_t next = k + 1;
                // Pieces of one heading split into several rows on the same baseline, within 2
                // points, are joined again.
                while (next < count && lines[next].type == line.type &&
                       lines[next].row.pageNumber == row.pageNumber &&
                       std::abs(lines[next].row.y - row.y) < 2) {
                    heading += u' ' + lines[next].row.text;
                    ++next;
                }
                // The number carried by the line's type wins, then one from a preceding scene
                // number line, then the right margin.
                if (line.type.number) {
                    pendingSceneNumber = line.type.number;
                } else if (!pendingSceneNumber) {
                    pendingSceneNumber = marginNumber;
                }
                if (next < count && lines[next].type.kind == Kind::sceneNumber &&
                    std::abs(lines[next].row.y - row.y) < 2) {
                    if (!pendingSceneNumber) {
                        pendingSceneNumber = trimmedOf(lines[next].row.text, u". \t");
                    }
                    // The number line is consumed even when a number is already known, so one
                    // printed in both margins is not handled again as a line of its own.
                    ++next;
                }
                // The content replaces the heading text whichever number wins; the number split
                // off here is only the last resort.
                auto [splitNumber, content] = Shapes::splitSceneNumbers(heading);
                ScriptElement element = makeElement(ElementType::sceneHeading, content);
                element.sceneNumber = pendingSceneNumber ? pendingSceneNumber : splitNumber;
                elements.push_back(std::move(element));
                pendingSceneNumber.reset();
                lastCueWasDual = false;
                k = next;
                break;
            }
        }
    }
    // Continuations are merged first, so that separators are chosen from the final neighbours.
    return ElementCleanup::insertBlankSeparators(ElementCleanup::mergeContinuations(elements));
}

}  // namespace vivevod
