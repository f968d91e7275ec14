/*
 * Finds the paragraphs that a chunk's old content names, stages the change in the text as
 * attribute marks and extra paragraphs, and later resolves it by looking those marks up. stage()
 * runs match() first and edits only on success; accept() and reject() start from the id's text and
 * search the document again. No ranges are kept between calls, so the marks in the text storage
 * are the whole state of a proposal. Edits go through replaceText() inside one UndoGroup, run from
 * the end of the text backwards so that earlier ranges keep their offsets, and are followed by
 * refresh().
 */
#include "assistant/ProposalEngine.h"

#include "editor/engine/AttributedString.h"
#include "editor/engine/ContinuousParser.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/UndoGroup.h"
#include "fountain/FountainImporter.h"

#include <algorithm>
#include <map>
#include <set>

namespace vivevod {

namespace {

const QString stageName = QStringLiteral("Vevoz Stage");
const QString acceptName = QStringLiteral("Accept Vevoz Edit");
const QString rejectName = QStringLiteral("Reject Vevoz Edit");

// The spelling of an id inside the marks: upper case, no braces. Lookups compare this text
// exactly, so a mark written in another spelling would not be found by accept() or reject().
QString idText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The range 0x0A to 0x0D takes in line feed, vertical tab, form feed and carriage return; the
// others are next line, line separator and paragraph separator.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The paragraphs of the document from its start, each with its line feed.
template <typename Visit>
void forEachParagraph(const TextStorage& storage, Visit&& visit) {
    // The length is read once, so a visitor must not change the text. Callers that edit collect
    // the ranges first and edit afterwards.
    const qsizetype length = storage.length();
    qsizetype location = 0;
    while (location < length) {
        const TextRange paragraph = storage.paragraphRange(location);
        // An empty range would leave the location where it is and the loop would not end.
        if (paragraph.length <= 0) {
            break;
        }
        visit(paragraph);
        location = paragraph.end();
    }
}

}  // namespace

// Keeps a reference only, so the document must outlive the engine.
ProposalEngine::ProposalEngine(EditorEngine& document) : m_document(document) {}

void ProposalEngine::install() {
    ScriptProposals::installFactory([](EditorEngine& document) {
        return std::unique_ptr<ScriptProposals>(new ProposalEngine(document));
    });
}

// The pair "\r\n" is replaced before the single characters; otherwise its two halves would become
// two line feeds and add a blank line.
QString ProposalEngine::normalizedLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QChar c : {QChar(u'\r'), QChar(0x2028), QChar(0x2029), QChar(0x85)}) {
        text.replace(c, QLatin1Char('\n'));
    }
    return text;
}

// Folds the typographic forms to plain ones, then trims the ends and joins each run of white space
// into one space. For example, a curly-quoted “Wait…” followed by two spaces and "now" becomes
// "Wait..." in straight quotes, one space, and "now". Both sides of a comparison must pass through
// here.
QString ProposalEngine::normalizeForMatching(const QString& line) {
    QString text = line;
    text.replace(QChar(0x2019), QLatin1Char('\''));
    text.replace(QChar(0x2018), QLatin1Char('\''));
    text.replace(QChar(0x201C), QLatin1Char('"'));
    text.replace(QChar(0x201D), QLatin1Char('"'));
    text.replace(QChar(0x2014), QStringLiteral("--"));
    text.replace(QChar(0x2013), QLatin1Char('-'));
    text.replace(QChar(0x2026), QStringLiteral("..."));
    QString joined;
    joined.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (c.isSpace() || isLineBreak(c)) {
            // A space is only noted here and written before the next visible character. Leading
            // space is dropped because nothing has been joined yet, and trailing space because no
            // character follows it.
            pendingSpace = !joined.isEmpty();
            continue;
        }
        if (pendingSpace) {
            joined += QLatin1Char(' ');
            pendingSpace = false;
        }
        joined += c;
    }
    // Canonically equivalent spellings (precomposed or decomposed accents) compare equal.
    return joined.normalized(QString::NormalizationForm_C);
}

std::vector<ProposalEngine::TargetLine> ProposalEngine::matchTargetLines(
    const std::optional<QString>& oldContent) {
    QStringList pieces;
    QString piece;
    for (const QChar c : oldContent.value_or(QString())) {
        if (isLineBreak(c)) {
            pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces << piece;
    // Read as the Fountain reader reads the lines of a file, one after the other, each with the
    // line after it: what read_script printed reads back as the content it was printed from.
    std::vector<TargetLine> lines;
    FountainImporter::SpeechState state;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const std::optional<QStringView> next =
            i + 1 < pieces.size() ? std::optional<QStringView>(pieces.at(i + 1)) : std::nullopt;
        const FountainImporter::LineReading reading =
            FountainImporter::readBodyLine(pieces.at(i), next, state);
        state = reading.state;
        TargetLine line{normalizeForMatching(pieces.at(i)),
                        normalizeForMatching(reading.element.content.value_or(QString()))};
        // Blank lines are dropped only after the reader has seen them, because they take part in
        // the state passed from line to line. A line with visible text stays even when its read
        // form is empty; it can then match by its shown form alone.
        if (!line.shown.isEmpty()) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// Looks at the paragraph's first character only, so a proposed line break at the end of a script
// paragraph does not make that paragraph proposed.
bool ProposalEngine::isProposed(qsizetype paragraphStart) const {
    return textattr::has(m_document.textStorage().attributes(paragraphStart),
                         TextAttributeKey::proposedEdit);
}

bool ProposalEngine::isAnchored(qsizetype paragraphStart) const {
    return textattr::has(m_document.textStorage().attributes(paragraphStart),
                         TextAttributeKey::proposedEditOriginal);
}

// Slides a window of as many paragraphs as there are target lines over the script and collects the
// windows in which every line matches. Windows that touch an anchored paragraph are only counted,
// which lets match() tell "already pending" from "not found".
ProposalEngine::Found ProposalEngine::findMatches(const ScriptEditChunk& chunk) const {
    Found found;
    const std::vector<TargetLine> targets = matchTargetLines(chunk.oldContent);
    const TextStorage& storage = m_document.textStorage();
    // An old content of white space alone gives no targets and ends here, so match() refuses it as
    // not found.
    if (targets.empty() || storage.length() == 0) {
        return found;
    }
    struct Visible {
        TextRange range;
        QString shown;    // the paragraph as the editor shows it, markers included
        QString content;  // its element's content, as the read tool prints it without markup
        int elementIndex = 0;
        bool anchored = false;
    };
    // The elements the read tool prints, one per paragraph that is not proposed.
    const std::vector<ScriptElement> elements = EditorBuffer::elements(storage);
    std::vector<Visible> candidates;
    int index = 0;
    forEachParagraph(storage, [&](TextRange paragraph) {
        if (isProposed(paragraph.location)) {
            // Leaves before the index is advanced, so proposed paragraphs take no number and the
            // index stays in step with the elements list.
            return;
        }
        const std::size_t at = std::size_t(index);
        const QString content = at < elements.size() ? elements[at].content.value_or(QString())
                                                     : storage.substring(paragraph);
        candidates.push_back(Visible{paragraph, normalizeForMatching(storage.substring(paragraph)),
                                     normalizeForMatching(content), index++,
                                     isAnchored(paragraph.location)});
    });
    const auto count = qsizetype(targets.size());
    // With several target lines, blank paragraphs must not break the sequence, so they are taken
    // out. The element indexes were assigned before this and still count them: for "A", blank, "B"
    // at 4, 5 and 6, a match of A and B has index 4.
    if (count >= 2) {
        std::erase_if(candidates, [](const Visible& v) { return v.shown.isEmpty(); });
    }
    // A line matches a paragraph in either spelling: as the editor shows it, or as Fountain
    // reads it (the read tool's "> THE END <", "~ la la", "**bold**", a heading's "#12#").
    const auto same = [](const Visible& paragraph, const TargetLine& line) {
        return paragraph.shown == line.shown ||
               (!line.read.isEmpty() && paragraph.content == line.read);
    };
    std::size_t j = 0;
    while (j + std::size_t(count) <= candidates.size()) {
        bool equal = true;
        for (qsizetype k = 0; k < count && equal; ++k) {
            equal = same(candidates[j + std::size_t(k)], targets[std::size_t(k)]);
        }
        if (!equal) {
            ++j;
            continue;
        }
        bool anchored = false;
        Match match;
        match.elementIndex = candidates[j].elementIndex;
        for (qsizetype k = 0; k < count; ++k) {
            anchored = anchored || candidates[j + std::size_t(k)].anchored;
            match.ranges.push_back(candidates[j + std::size_t(k)].range);
        }
        // One anchored paragraph rules out the whole window, even when the other paragraphs in it
        // are free.
        if (anchored) {
            ++found.anchored;
        } else {
            found.matches.push_back(std::move(match));
        }
        // Steps past the whole window, so matches never overlap: the target "A", "A" over three
        // paragraphs "A" gives one match, not two. Overlapping matches would have stageMatch()
        // edit the same paragraph twice.
        j += std::size_t(count);
    }
    return found;
}

// On success the text of the outcome is the first match's old text and the lines are one-based; on
// refusal the text is the reason. The checks run in order: empty contents, no match, too many
// matches, then the expected line.
ScriptEditChunkOutcome ProposalEngine::match(const ScriptEditChunk& chunk) const {
    const bool oldEmpty = chunk.oldContent.value_or(QString()).isEmpty();
    const bool newEmpty = chunk.newContent.value_or(QString()).isEmpty();
    if (oldEmpty && chunk.action == ScriptEditAction::delete_) {
        return {false, 0, QString::fromUtf8(refusalDeleteWithoutOld), {}};
    }
    // Empty old content means appending at the end of the text, whatever the action is, so there
    // is nothing to search for and the count is 1.
    if (oldEmpty && !newEmpty) {
        return {true, 1, QString(), {}};
    }
    if (oldEmpty) {
        return {false, 0, QStringLiteral("Empty oldContent + empty newContent"), {}};
    }
    const Found found = findMatches(chunk);
    // Anchored windows are not in this count. If "CUT TO:" stands twice and one of them is
    // anchored, the count is 1 and the chunk passes without allowMultiple.
    const int n = int(found.matches.size());
    if (n == 0) {
        return {false,
                0,
                QString::fromUtf8(found.anchored == 0 ? refusalNoMatch : refusalAnchored),
                {}};
    }
    if (n >= 2 && !chunk.allowMultiple) {
        return {false,
                n,
                QStringLiteral("oldContent matches ") + QString::number(n) +
                    QStringLiteral(" paragraphs \u2014 widen it with surrounding text or set "
                                   "allowMultiple."),
                {}};
    }
    // Compared with the zero-based element index of each match's first paragraph. One match at
    // that index is enough.
    if (chunk.expectedLine &&
        std::none_of(found.matches.begin(), found.matches.end(),
                     [&](const Match& m) { return m.elementIndex == *chunk.expectedLine; })) {
        QStringList indexes;
        for (const Match& m : found.matches) {
            indexes << QString::number(m.elementIndex);
        }
        return {false,
                n,
                QStringLiteral("Match landed on element index [") +
                    indexes.join(QStringLiteral(", ")) + QStringLiteral("] but expectedLine was ") +
                    QString::number(*chunk.expectedLine) + QStringLiteral("."),
                {}};
    }
    const TextStorage& storage = m_document.textStorage();
    QStringList firstText;
    for (const TextRange& range : found.matches.front().ranges) {
        firstText << storage.substring(range).trimmed();
    }
    std::vector<int> lines;
    for (const Match& m : found.matches) {
        lines.push_back(m.elementIndex + 1);
    }
    return {true, n, firstText.join(QLatin1Char('\n')), lines};
}

// Refusals return before the undo group is opened, so they leave the text and the undo history
// alone.
ScriptEditChunkOutcome ProposalEngine::stage(const ScriptEditChunk& chunk,
                                             const QUuid& proposalID) {
    const ScriptEditChunkOutcome outcome = match(chunk);
    if (!outcome.success) {
        return outcome;
    }
    const QString id = idText(proposalID);
    m_document.endTypingRun();
    {
        UndoGroup group(m_document);
        m_document.undoRecorder().setActionName(stageName);
        TextStorage& storage = m_document.textStorage();
        if (chunk.oldContent.value_or(QString()).isEmpty()) {
            // Appending at the end of the text.
            const qsizetype length = storage.length();
            const TextAttributes base =
                length > 0 ? storage.attributes(length - 1) : TextAttributes();
            const std::optional<ElementType> previous =
                length > 0 ? m_document.elementTypes().previousElementType(length) : std::nullopt;
            // Text that does not end in a line feed needs one first, or the first proposed line
            // would run on in the last paragraph.
            const bool leadingBreak =
                length > 0 && storage.characterAt(length - 1) != QLatin1Char('\n');
            const AttributedString text =
                proposalText(chunk.newContent, base, id, previous, leadingBreak);
            m_document.replaceText({length, 0}, text, stageName, length + text.length());
        } else {
            // The search is repeated to get the ranges; the text has not been edited since
            // match(), so the result is the same. Working from the last match to the first keeps
            // the ranges still to be staged valid.
            const std::vector<Match> matches = findMatches(chunk).matches;
            for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
                stageMatch(chunk, *it, id);
            }
        }
        m_document.undoRecorder().setActionName(stageName);
    }
    // The inner block has closed the undo group by now, so the views are told about the finished
    // edit.
    refresh();
    return outcome;
}

void ProposalEngine::stageMatch(const ScriptEditChunk& chunk, const Match& match,
                                const QString& id) {
    TextStorage& storage = m_document.textStorage();
    const TextRange first = match.ranges.front();
    const TextRange last = match.ranges.back();
    const qsizetype end = last.end();
    std::vector<TextRange> span;
    // Walks all paragraphs from the first matched one to the last, because the match's own ranges
    // leave out the blank ones between. These are marked too, so accepting removes them along with
    // the lines around them.
    for (qsizetype at = first.location; at < end && at < storage.length();) {
        const TextRange paragraph = storage.paragraphRange(at);
        if (paragraph.length <= 0) {
            break;
        }
        span.push_back(paragraph);
        at = paragraph.end();
    }
    if (span.empty()) {
        span.push_back(first);
    }
    // Read before the old paragraphs are marked, so the attributes handed to the new text do not
    // carry this proposal's old mark.
    const TextAttributes firstAttributes = storage.attributes(first.location);
    const TextAttributes lastAttributes = storage.attributes(last.location);
    const ElementType lastType = textattr::elementType(lastAttributes);

    const bool marksOld =
        chunk.action == ScriptEditAction::replace || chunk.action == ScriptEditAction::delete_;
    if (marksOld) {
        // Each paragraph is replaced by a marked copy of itself. The length stays the same, so the
        // end position taken above still holds for the insertion below.
        for (auto it = span.rbegin(); it != span.rend(); ++it) {
            AttributedString copy = storage.attributedSubstring(*it);
            copy.addAttribute(TextAttributeKey::proposedEditOriginal, id, {0, copy.length()});
            m_document.replaceText(*it, copy, stageName, it->end());
        }
    }
    qsizetype at = 0;
    TextAttributes base;
    std::optional<ElementType> previous;
    switch (chunk.action) {
        case ScriptEditAction::delete_:
            // A delete consists of marks alone; accept() removes the marked paragraphs.
            return;
        case ScriptEditAction::replace:
            // The new text goes after the old paragraphs but is typed as if it stood in their
            // place: its previous type is that of the paragraph before them. With old text at 10
            // to 20, it is inserted at 20 and classified from what precedes 10.
            at = end;
            base = firstAttributes;
            previous = m_document.elementTypes().previousElementType(first.location);
            break;
        case ScriptEditAction::insertBefore:
            at = first.location;
            base = firstAttributes;
            previous = m_document.elementTypes().previousElementType(first.location);
            break;
        case ScriptEditAction::insertAfter:
            at = end;
            base = lastAttributes;
            // Here the matched paragraph stays in the script, so the new lines are classified as
            // following it.
            previous = lastType;
            break;
    }
    const qsizetype length = storage.length();
    // Only an insertion at the very end of the text can need this. After a last paragraph "FADE
    // OUT" of 8 characters with no line feed, the insertion is at 8 and a break comes first.
    const bool leadingBreak = at == end && end == length && length > 0 &&
                              storage.characterAt(length - 1) != QLatin1Char('\n');
    const AttributedString text = proposalText(chunk.newContent, base, id, previous, leadingBreak);
    m_document.replaceText({at, 0}, text, stageName, at + text.length());
}

// Builds one paragraph per line, each ending in a line feed and carrying the proposal's mark.
// Empty content still gives one blank paragraph, since splitting it yields one empty line.
AttributedString ProposalEngine::proposalText(const std::optional<QString>& newContent,
                                              const TextAttributes& base, const QString& id,
                                              std::optional<ElementType> previousType,
                                              bool leadingBreak) const {
    QStringList lines =
        normalizedLineBreaks(newContent.value_or(QString())).split(QLatin1Char('\n'));
    // A final line feed ends the last line and does not start another: "A\nB\n" splits into "A",
    // "B" and an empty piece, which is dropped. Only one is dropped, so further blank lines at the
    // end are kept.
    if (lines.size() >= 2 && lines.last().isEmpty()) {
        lines.removeLast();
    }
    std::vector<ContinuousParser::Input> inputs;
    for (const QString& line : lines) {
        inputs.push_back({line, std::nullopt});
    }
    // The lines are classified together, starting from the type before them, because a line's type
    // can depend on its neighbours.
    ContinuousParser::Seed seed;
    seed.lastSignificantType = previousType;
    seed.blankRunCount = 0;
    const std::vector<ContinuousParser::Output> types = ContinuousParser::classify(inputs, seed);

    AttributedString text;
    if (leadingBreak) {
        TextAttributes attributes = base;
        // The break joins an existing paragraph and takes its look, but not its old mark: when
        // appending, the last paragraph may belong to another proposal, and its mark must not
        // spread to this break.
        textattr::remove(attributes, TextAttributeKey::proposedEditOriginal);
        textattr::remove(attributes, TextAttributeKey::forceMarkerChar);
        textattr::remove(attributes, TextAttributeKey::isCentered);
        textattr::set(attributes, TextAttributeKey::proposedEdit, id);
        text.append(QStringLiteral("\n"), attributes);
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ElementType type =
            std::size_t(i) < types.size() ? types[std::size_t(i)].type : ElementType::action;
        // The line takes its own type's font and colour; what marks the text beyond its type
        // (authorship, revision) comes from the paragraph it joins.
        TextAttributes attributes = m_document.style().attributes(type, false, false);
        for (const TextAttributeKey carried :
             {TextAttributeKey::authorship, TextAttributeKey::revisionLevel,
              TextAttributeKey::revisionType}) {
            if (textattr::has(base, carried)) {
                attributes.setProperty(propertyId(carried), base.property(propertyId(carried)));
            }
        }
        textattr::set(attributes, TextAttributeKey::proposedEdit, id);
        text.append(lines[i] + QLatin1Char('\n'), attributes);
    }
    return text;
}

std::vector<TextRange> ProposalEngine::paragraphRanges(TextAttributeKey key,
                                                       const QString& id) const {
    std::vector<TextRange> ranges;
    const TextStorage& storage = m_document.textStorage();
    forEachParagraph(storage, [&](TextRange paragraph) {
        if (textattr::string(storage.attributes(paragraph.location), key) == id) {
            ranges.push_back(paragraph);
        }
    });
    return ranges;
}

// Finds marked text wherever it stands, including a leading break, which sits at the end of an
// existing paragraph and is missed by paragraphRanges().
std::vector<TextRange> ProposalEngine::proposedRuns(const QString& id) const {
    std::vector<TextRange> runs;
    const TextStorage& storage = m_document.textStorage();
    storage.enumerateAttribute(
        TextAttributeKey::proposedEdit, {0, storage.length()},
        [&](TextRange run, const QVariant& value) {
            if (value.typeId() == QMetaType::QString && value.toString() == id) {
                // Neighbouring runs are joined so that each stretch is edited once: runs at 5 to 8
                // and 8 to 10 become 5 to 10.
                if (!runs.empty() && runs.back().end() == run.location) {
                    runs.back().length += run.length;
                } else {
                    runs.push_back(run);
                }
            }
        });
    return runs;
}

// Unmarks the proposed paragraphs first, then deletes the old ones, then handles marked text that
// is left.
void ProposalEngine::accept(const PendingScriptEdit& edit) {
    const QString id = idText(edit.id);
    TextStorage& storage = m_document.textStorage();
    m_document.endTypingRun();
    {
        UndoGroup group(m_document);
        m_document.undoRecorder().setActionName(acceptName);
        // Collected before any edit. The ranges stay valid through the first adopt() because it
        // swaps text for copies of equal length.
        const std::vector<TextRange> old =
            paragraphRanges(TextAttributeKey::proposedEditOriginal, id);
        const auto adopt = [&](const std::vector<TextRange>& ranges) {
            for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
                AttributedString copy = storage.attributedSubstring(*it);
                copy.removeAttribute(TextAttributeKey::proposedEdit, {0, copy.length()});
                if (!copy.isEmpty()) {
                    copy.addAttribute(TextAttributeKey::authorship, QStringLiteral("ai"),
                                      {0, copy.length()});
                }
                m_document.replaceText(*it, copy, acceptName, it->end());
            }
        };
        adopt(paragraphRanges(TextAttributeKey::proposedEdit, id));
        // Deleting shifts what follows, so the runs left over are searched for again afterwards
        // and not taken from an earlier list.
        for (auto it = old.rbegin(); it != old.rend(); ++it) {
            m_document.replaceText(*it, AttributedString(), acceptName, it->location);
        }
        // A leading break, or proposed text that does not start a paragraph.
        adopt(proposedRuns(id));
        m_document.undoRecorder().setActionName(acceptName);
    }
    refresh();
    // Accepting changes the script that is saved. Staging and rejecting do not do this, as
    // proposals are left out of the file. A document may have no controller.
    if (EditorController* controller = m_document.attachments().controller()) {
        controller->markDirty();
    }
}

void ProposalEngine::reject(const PendingScriptEdit& edit) {
    const QString id = idText(edit.id);
    TextStorage& storage = m_document.textStorage();
    m_document.endTypingRun();
    {
        UndoGroup group(m_document);
        m_document.undoRecorder().setActionName(rejectName);
        std::vector<std::pair<TextRange, bool>> entries;
        for (const TextRange& range : paragraphRanges(TextAttributeKey::proposedEditOriginal, id)) {
            entries.emplace_back(range, false);
        }
        for (const TextRange& range : paragraphRanges(TextAttributeKey::proposedEdit, id)) {
            entries.emplace_back(range, true);
        }
        // Old and proposed paragraphs are merged into one order so that a single backward pass can
        // mix deleting and unmarking. With old text at 10 to 20 and new text at 20 to 28, the new
        // text goes first and 10 to 20 is still right.
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first.location < b.first.location; });
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            const auto& [range, proposed] = *it;
            if (proposed) {
                m_document.replaceText(range, AttributedString(), rejectName, range.location);
            } else {
                AttributedString copy = storage.attributedSubstring(range);
                copy.removeAttribute(TextAttributeKey::proposedEditOriginal, {0, copy.length()});
                m_document.replaceText(range, copy, rejectName, range.end());
            }
        }
        // Searched for only now, since the deletions above have moved the text. A leading break is
        // removed here, which gives the last paragraph back its ending without a line feed.
        const std::vector<TextRange> rest = proposedRuns(id);
        for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
            m_document.replaceText(*it, AttributedString(), rejectName, it->location);
        }
        m_document.undoRecorder().setActionName(rejectName);
    }
    refresh();
}

// Gives one paragraph per proposal, the first in the text that carries its id. For a replacement
// that is the first old paragraph, for an insertion the first new one.
std::vector<TextRange> ProposalEngine::anchors() const {
    std::vector<TextRange> ranges;
    std::set<QString> seen;
    const TextStorage& storage = m_document.textStorage();
    forEachParagraph(storage, [&](TextRange paragraph) {
        const TextAttributes attributes = storage.attributes(paragraph.location);
        std::optional<QString> id = textattr::string(attributes, TextAttributeKey::proposedEdit);
        if (!id) {
            id = textattr::string(attributes, TextAttributeKey::proposedEditOriginal);
        }
        // The insert succeeds only the first time an id is met, so later paragraphs of the same
        // proposal add nothing.
        if (id && seen.insert(*id).second) {
            ranges.push_back(paragraph);
        }
    });
    return ranges;
}

// Lists each id once, in the order of first appearance. Unlike anchors(), it reads both marks of a
// paragraph, so an id is found even where another proposal's mark is present too.
std::vector<QUuid> ProposalEngine::presentIDs() const {
    std::vector<QUuid> ids;
    std::set<QString> seen;
    const TextStorage& storage = m_document.textStorage();
    forEachParagraph(storage, [&](TextRange paragraph) {
        const TextAttributes attributes = storage.attributes(paragraph.location);
        for (const TextAttributeKey key :
             {TextAttributeKey::proposedEdit, TextAttributeKey::proposedEditOriginal}) {
            if (const std::optional<QString> id = textattr::string(attributes, key)) {
                if (seen.insert(*id).second) {
                    ids.push_back(QUuid::fromString(*id));
                }
            }
        }
    });
    return ids;
}

// Brings what is derived from the text up to date after a staged, accepted or rejected change. The
// digests are reset before the outline and page information are published; pagination, where the
// document has it, is only scheduled and follows later.
void ProposalEngine::refresh() {
    m_document.digests().reset();
    m_document.outlinePublisher().publishOutline();
    m_document.outlinePublisher().publishPageInfo();
    if (LivePagination* pagination = m_document.attachments().pagination()) {
        pagination->scheduleRecompute();
    }
    emit m_document.displayNeeded();
}

}  // namespace vivevod
