// Preparation of the text for print: sides, notes and colours, assistant
// proposals, page-break paragraphs, forced scene numbers, sides highlights and
// dual dialogue.
#include "pagination/PDFExporter.h"

#include "editor/engine/TextSidesPlanner.h"
#include "fountain/FountainPatterns.h"
#include "model/SceneNumbering.h"
#include "pagemodel/PrintedParagraphs.h"
#include "pagination/PrintAttributeKey.h"
#include "renderkit/ScreenplayLayout.h"
#include "text/ScreenplayText.h"

#include <QColor>
#include <QLoggingCategory>

#include <algorithm>

namespace vivevod {
namespace {

// The threshold is QtWarningMsg, so the qCInfo lines of the dual-dialogue steps print nothing
// until a logging rule enables this category.
Q_LOGGING_CATEGORY(lcDual, "app.vivevod.pdf.dual-dialogue", QtWarningMsg)

// The paragraphs of a text, each with its line feed; the last may lack it.
ElementType typeAt(const AttributedText& text, qsizetype location) {
    return textattr::elementType(text.attributes(location));
}

// Sets one print property on every run of the range and leaves the run's other attributes alone.
// It changes no characters, so ranges collected before the call still fit the text.
void setPrintAttribute(AttributedString& text, PrintAttributeKey key, const QVariant& value,
                       TextRange range) {
    text.modifyAttributes(
        range, [&](TextAttributes& attributes) { attributes.setProperty(propertyId(key), value); });
}

// Deletes the ranges, collected in text order, from the last to the first.
void deleteRanges(AttributedString& text, const std::vector<TextRange>& ranges) {
    // A deletion shifts only what lies behind it, so going backwards keeps the remaining ranges
    // valid. With ranges at 2 and 5, deleting 5 first leaves 2 in place; the other order would
    // move the second target to 4. The ranges must be ascending and must not overlap.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        text.deleteCharacters(*it);
    }
}

// Deletes the visible markup that forces a paragraph's kind or centres it (">", "<", "@", "!"
// and the like): it is shown while writing and never printed.
void removeForceMarkers(AttributedString& text) {
    std::vector<TextRange> markers;
    text.enumerateAttribute(TextAttributeKey::forceMarkerChar, TextRange{0, text.length()},
                            [&](TextRange range, const QVariant& value) {
                                // Only a boolean true counts as a marker; a value of another type
                                // is passed over.
                                if (value.typeId() != QMetaType::Bool || !value.toBool()) {
                                    return;
                                }
                                for (qsizetype i = range.location; i < range.end(); ++i) {
                                    // A marked run can reach over a paragraph's line feed.
                                    // Deleting that would join the paragraph to the next one, so
                                    // the run is split into single characters and the line feeds
                                    // are left out.
                                    if (text.text().at(i) != u'\n') {
                                        markers.push_back(TextRange{i, 1});
                                    }
                                }
                            });
    deleteRanges(text, markers);
}

// The notes "[[...]]" of a text; one without "[[" holds none and is not searched.
std::vector<text::Match> notesIn(const QString& text) {
    if (!text.contains(QLatin1String("[["))) {
        return {};
    }
    return text::allMatches(FountainPatterns::noteFinder(), text);
}

}  // namespace

// The order matters. Proposals go first, so that they are neither numbered nor planned as scenes.
// Scenes are numbered before sides or a cue script drop some of them. Notes and page-break text go
// before the unprinted paragraphs are chosen, because a paragraph emptied by those steps then
// counts as empty. Dual dialogue comes last and sees only the paragraphs that remain.
PDFExporter::PreparedText PDFExporter::prepareText(const AttributedString& source,
                                                   const PDFExportOptions& options) {
    PreparedText prepared;
    prepared.text = source;
    AttributedString& text = prepared.text;
    removeProposedEdits(text);
    if (options.isCueScriptMode()) {
        numberMasterScenes(text);
        cueScriptLinesText(*options.cueScriptCharacters, text, options);
    } else {
        // Without a sides character this returns at once, so a full script passes through here
        // unchanged.
        keepSidesScenes(text, options);
    }
    prepareNotesAndColours(text, options);
    blankPageBreakParagraphs(text);
    removeUnprintedParagraphs(text, options);
    extractForcedSceneNumbers(text);
    if (options.sidesCharacter) {
        markSidesHighlights(text, options);
    }
    removeForceMarkers(text);
    prepared.rearrangedDualDialogue = transformDualDialogue(text);
    return prepared;
}

// Works in two passes: it collects every heading's own number, or none, then resolves the whole
// list at once and writes the results back. Entry i of both lists belongs to the same heading, so
// a heading without a number still needs its empty entry.
void PDFExporter::numberMasterScenes(AttributedString& text) {
    std::vector<TextRange> headings;
    std::vector<std::optional<QString>> own;
    for (const TextRange& paragraph : text.paragraphRanges()) {
        if (typeAt(text, paragraph.location) == ElementType::sceneHeading) {
            headings.push_back(paragraph);
            own.push_back(ownSceneNumber(text.attributes(paragraph.location),
                                         text.substring(text.withoutLineFeed(paragraph))));
        }
    }
    const std::vector<QString> numbers = SceneNumbering::resolve(own);
    for (std::size_t i = 0; i < headings.size() && i < numbers.size(); ++i) {
        setPrintAttribute(text, PrintAttributeKey::masterSceneOrdinal, numbers[i], headings[i]);
    }
}

std::optional<QString> PDFExporter::ownSceneNumber(const TextAttributes& attributes,
                                                   const QString& headingText) {
    return SceneNumbering::ownNumber(textattr::string(attributes, TextAttributeKey::sceneNumber),
                                     headingText);
}

// Any valid attribute value marks a proposal. The ranges are collected first and deleted
// afterwards, so the text does not change while it is being enumerated.
void PDFExporter::removeProposedEdits(AttributedString& text) {
    std::vector<TextRange> proposals;
    text.enumerateAttribute(TextAttributeKey::proposedEdit, TextRange{0, text.length()},
                            [&](TextRange range, const QVariant& value) {
                                if (value.isValid()) {
                                    proposals.push_back(range);
                                }
                            });
    deleteRanges(text, proposals);
    // Only the mark is removed here; the original text that carried it stays and prints. The
    // length is read again because the deletions above have shortened the text.
    text.removeAttribute(TextAttributeKey::proposedEditOriginal, TextRange{0, text.length()});
}

void PDFExporter::keepSidesScenes(AttributedString& text, const PDFExportOptions& options) {
    if (!options.sidesCharacter || options.sidesCharacter->isEmpty()) {
        return;
    }
    // Must run before the deletions below, while all headings are still there to be counted. It
    // only sets attributes, so it moves nothing.
    numberMasterScenes(text);
    const std::vector<TextSidesPlanner::ScenePlan> plans =
        TextSidesPlanner::plan(text, *options.sidesCharacter);
    // Runs backwards for the same reason as deleteRanges: the ranges of earlier scenes must stay
    // valid.
    for (auto it = plans.rbegin(); it != plans.rend(); ++it) {
        if (it->isIncluded) {
            continue;
        }
        TextRange range = it->range;
        // Takes along a line feed that directly follows the range, so that a dropped scene leaves
        // no empty paragraph behind. The length check comes first because a range may end with the
        // text.
        if (range.end() < text.length() && text.text().at(range.end()) == u'\n') {
            ++range.length;
        }
        text.deleteCharacters(range);
    }
}

void PDFExporter::prepareNotesAndColours(AttributedString& text, const PDFExportOptions& options) {
    if (!options.includeNotes) {
        std::vector<TextRange> notes;
        for (const text::Match& match : notesIn(text.text())) {
            TextRange range{match.location, match.length};
            // Taking one space avoids a double one: in "A [[x]] B" the note is at 2 with length 5,
            // the space at 7 makes it 6, and "A B" remains.
            if (range.end() < text.length() && text.text().at(range.end()) == u' ') {
                ++range.length;
            }
            notes.push_back(range);
        }
        deleteRanges(text, notes);
    }
    const TextRange all{0, text.length()};
    // A script's runs share a handful of formats: each one met is changed once, and the runs
    // that hold an equal one get the same change.
    constexpr std::size_t maximumRemembered = 64;
    // Pairs of a format before and after the change, searched in order.
    std::vector<std::pair<TextAttributes, TextAttributes>> changed;
    text.modifyAttributes(all, [&changed](TextAttributes& attributes) {
        for (const auto& [from, to] : changed) {
            if (from == attributes) {
                attributes = to;
                return;
            }
        }
        // The copy must be taken before the changes below, as it is the key by which later runs
        // are recognised.
        const TextAttributes from = attributes;
        attributes.setForeground(QColor(Qt::black));
        attributes.clearBackground();
        textattr::remove(attributes, TextAttributeKey::authorship);
        // Keeps the linear search short. Once 64 formats are held, further ones are still changed,
        // only not remembered.
        if (changed.size() < maximumRemembered) {
            changed.emplace_back(from, attributes);
        }
    });
    // Comes after the black paint, which would otherwise cover the note colour. The notes are
    // searched in the text as it now stands.
    if (options.includeNotes) {
        const QColor noteColour = QColor::fromRgbF(0.10f, 0.42f, 0.18f);
        for (const text::Match& match : notesIn(text.text())) {
            text.modifyAttributes(
                TextRange{match.location, match.length},
                [&](TextAttributes& attributes) { attributes.setForeground(noteColour); });
        }
    }
}

void PDFExporter::blankPageBreakParagraphs(AttributedString& text) {
    std::vector<TextRange> deletions;
    for (const TextRange& paragraph : text.paragraphRanges()) {
        if (typeAt(text, paragraph.location) != ElementType::pageBreak) {
            continue;
        }
        // The line feed is kept out of the deletion, so the emptied paragraph does not merge with
        // its neighbour.
        const TextRange content = text.withoutLineFeed(paragraph);
        if (content.length > 0) {
            deletions.push_back(content);
        }
    }
    deleteRanges(text, deletions);
}

void PDFExporter::removeUnprintedParagraphs(AttributedString& text,
                                            const PDFExportOptions& options) {
    const std::vector<TextRange> paragraphs = text.paragraphRanges();
    std::vector<PrintedParagraphs::Kind> kinds;
    kinds.reserve(paragraphs.size());
    for (const TextRange& paragraph : paragraphs) {
        // A paragraph of nothing but white space counts as empty, including one that an earlier
        // step has emptied.
        const bool empty = text::trimmedWhitespaceAndNewlines(text.substring(paragraph)).isEmpty();
        kinds.push_back(PrintedParagraphs::kind(typeAt(text, paragraph.location), empty, options));
    }
    // Decided over the whole list, since whether an empty line goes depends on the paragraphs
    // around it. The result is read by the paragraphs' own indexes.
    const std::vector<bool> withoutRoom = PrintedParagraphs::withoutRoom(kinds);
    std::vector<TextRange> deletions;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (withoutRoom[i]) {
            deletions.push_back(paragraphs[i]);
        }
    }
    deleteRanges(text, deletions);
}

// Collects all numbers before changing anything, then moves each from the heading's text into its
// scene-number attribute. If the pattern matches "#12A#" in "INT. HOUSE #12A#", the number is
// "12A" and "INT. HOUSE" is left.
void PDFExporter::extractForcedSceneNumbers(AttributedString& text) {
    struct Found {
        TextRange paragraph;
        TextRange deletion;
        QString number;
    };
    std::vector<Found> found;
    for (const TextRange& paragraph : text.paragraphRanges()) {
        if (typeAt(text, paragraph.location) != ElementType::sceneHeading) {
            continue;
        }
        const TextRange content = text.withoutLineFeed(paragraph);
        const QString heading = text.substring(content);
        // A forced number is held between two "#".
        if (!heading.contains(u'#')) {
            continue;
        }
        const auto match = text::firstMatch(FountainPatterns::sceneNumber(), heading);
        if (!match) {
            continue;
        }
        QString number = heading.mid(match->location, match->length);
        const auto trims = [](QChar c) { return c == u'#' || c == u' '; };
        qsizetype from = 0;
        qsizetype to = number.size();
        // Trims "#" and spaces from both ends. The bounds stop the two indexes from crossing, so a
        // match made of nothing else gives an empty number.
        while (from < to && trims(number[from])) {
            ++from;
        }
        while (to > from && trims(number[to - 1])) {
            --to;
        }
        number = number.mid(from, to - from);
        TextRange deletion{content.location + match->location, match->length};
        // Takes the space before the number too, so that the heading does not end in one. In the
        // example above the match at 11 with length 5 becomes a deletion at 10 with length 6.
        if (match->location > 0 && heading.at(match->location - 1) == u' ') {
            --deletion.location;
            ++deletion.length;
        }
        found.push_back(Found{paragraph, deletion, number});
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        // An empty number leaves the heading's existing attribute as it was, though the markup is
        // still deleted. The attribute is set before the deletion because the paragraph's range
        // was measured with the markup in it.
        if (!it->number.isEmpty()) {
            text.modifyAttributes(it->paragraph, [&](TextAttributes& attributes) {
                textattr::set(attributes, TextAttributeKey::sceneNumber, it->number);
            });
        }
        text.deleteCharacters(it->deletion);
    }
}

void PDFExporter::markSidesHighlights(AttributedString& text, const PDFExportOptions& options) {
    const QString target = text::upperCased(
        TextSidesPlanner::normalizedCue(options.sidesCharacter.value_or(QString())));
    // An empty target would equal the name of a cue whose name is empty, and highlight that
    // speech.
    if (target.isEmpty()) {
        return;
    }
    // Carries the speaker from paragraph to paragraph: a cue sets it, dialogue and parentheticals
    // keep it, anything else clears it. After cue, dialogue, action, a further dialogue paragraph
    // is therefore not marked.
    bool inSpeech = false;
    const auto mark = [&](TextRange range) {
        if (options.sidesHighlightDialogueTint) {
            setPrintAttribute(text, PrintAttributeKey::sidesHighlight, true, range);
        }
        if (options.sidesHighlightMarginBar) {
            setPrintAttribute(text, PrintAttributeKey::sidesMarginBar, true, range);
        }
    };
    for (const TextRange& paragraph : text.paragraphRanges()) {
        const ElementType type = typeAt(text, paragraph.location);
        if (isAnyCharacterCue(type)) {
            // Another character's cue sets this to false, which ends the target's speech without
            // an action between them.
            inSpeech = TextSidesPlanner::cueName(text, paragraph) == target;
            if (inSpeech) {
                if (options.sidesHighlightCue) {
                    const QFont bold = ScreenplayLayout::boldBodyFont();
                    text.modifyAttributes(paragraph, [&](TextAttributes& attributes) {
                        attributes.setFontFamilies(QStringList{bold.family()});
                        attributes.setFontWeight(QFont::Bold);
                    });
                }
                mark(paragraph);
            }
        } else if (isAnyDialogueBody(type) || isAnyParenthetical(type)) {
            if (inSpeech) {
                mark(paragraph);
            }
        } else {
            inSpeech = false;
        }
    }
}

std::vector<PDFExporter::DualContainer> PDFExporter::detectDualDialogue(
    const AttributedText& text) {
    std::vector<TypedParagraph> entries;
    for (const TextRange& paragraph : text.paragraphRanges()) {
        entries.push_back(TypedParagraph{paragraph, typeAt(text, paragraph.location)});
    }
    return detectDualDialogue(entries);
}

// For each dual cue, looks back for the cue it pairs with, then forward for the end of the right
// side. With character, dialogue, dual cue, dual dialogue, action at 0 to 4, the left range covers
// 0 and 1, the right one 2 and 3, and the scan goes on at 4.
std::vector<PDFExporter::DualContainer> PDFExporter::detectDualDialogue(
    const std::vector<TypedParagraph>& entries) {
    std::vector<DualContainer> containers;
    // Counts the dual cues the scan stops at, so it equals orphans plus containers. Cues taken
    // into a right side further down are not counted.
    int cuesSeen = 0;
    int orphans = 0;
    std::size_t i = 0;
    while (i < entries.size()) {
        if (entries[i].type != ElementType::dualDialogueCharacter) {
            ++i;
            continue;
        }
        ++cuesSeen;
        std::optional<std::size_t> found;
        // k stays one above the index it reads, because an unsigned index could not go below zero
        // to end the loop. A dual cue at 0 has nothing before it and finds nothing.
        for (std::size_t k = i; k > 0; --k) {
            const ElementType type = entries[k - 1].type;
            // These types are stepped over, so an action between the two speeches ends up in the
            // left range. Any other type stops the search. An earlier dual cue is one of them,
            // which keeps a new pair from reaching back into the previous one.
            if (type == ElementType::action || type == ElementType::dialogue ||
                type == ElementType::parenthetical || type == ElementType::dualDialogue ||
                type == ElementType::dualDialogueParenthetical || type == ElementType::lyric ||
                type == ElementType::none) {
                continue;
            }
            found = k - 1;
            break;
        }
        if (found && entries[*found].type == ElementType::character) {
            std::size_t j = i;
            // Further dual cues are taken in as well, so several in a row share one right side.
            while (j + 1 < entries.size() &&
                   (entries[j + 1].type == ElementType::dualDialogue ||
                    entries[j + 1].type == ElementType::dualDialogueCharacter ||
                    entries[j + 1].type == ElementType::dualDialogueParenthetical)) {
                ++j;
            }
            const TextRange left{entries[*found].range.location,
                                 entries[i].range.location - entries[*found].range.location};
            const TextRange right{entries[i].range.location,
                                  entries[j].range.end() - entries[i].range.location};
            containers.push_back(DualContainer{left, right});
            i = j + 1;
            continue;
        }
        ++orphans;
        // The cue's length, never its text.
        qCInfo(lcDual).nospace() << "FOL_DUAL_PDF orphan cue at idx=" << i
                                 << " length=" << entries[i].range.length << " predecessor="
                                 << (found ? rawValue(entries[*found].type)
                                           : QStringLiteral("(none/sentinel)"));
        // An orphan gets no container, so its paragraphs receive no column mark.
        ++i;
    }
    qCInfo(lcDual).nospace() << "FOL_DUAL_PDF detection summary cuesSeen=" << cuesSeen
                             << " orphans=" << orphans << " containers=" << containers.size();
    return containers;
}

// Returns whether any pair was marked, which prepareText passes on as rearrangedDualDialogue.
bool PDFExporter::transformDualDialogue(AttributedString& text) {
    const std::vector<DualContainer> containers = detectDualDialogue(text);
    qCInfo(lcDual).nospace() << "FOL_DUAL_PDF transform begin \u2014 found " << containers.size()
                             << " container(s)";
    if (containers.empty()) {
        return false;
    }
    // The pair stays in place; its paragraphs are marked with their column, which
    // the print layout sets side by side in two columns 216 points wide.
    for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
        setPrintAttribute(text, PrintAttributeKey::dualDialogueColumn, 1, it->leftRange);
        setPrintAttribute(text, PrintAttributeKey::dualDialogueColumn, 2, it->rightRange);
    }
    return true;
}

// A header given in the options is used as it stands. Otherwise sides take precedence over a cue
// script, and a full script gets an empty header.
QString PDFExporter::headerText(const PDFExportOptions& options, const QString& title) {
    if (!options.pageHeader.isEmpty()) {
        return options.pageHeader;
    }
    QStringList parts;
    if (options.sidesCharacter) {
        parts = {title, QStringLiteral("SIDES"), *options.sidesCharacter};
    } else if (options.isCueScriptMode()) {
        QStringList names(options.cueScriptCharacters->begin(), options.cueScriptCharacters->end());
        std::sort(names.begin(), names.end());  // code-unit order
        parts = {title, QStringLiteral("CUE SCRIPT"), names.join(QStringLiteral(", "))};
    } else {
        return QString();
    }
    // Drops empty parts so that no stray dash is printed: an empty title with the character ANNA
    // gives "SIDES — ANNA".
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" \u2014 "));
}

}  // namespace vivevod
