#include "editor/view/EditorClipboard.h"

#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/InlineFormat.h"
#include "editor/engine/LivePagination.h"
#include "editor/engine/RevisionType.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextStorage.h"
#include "editor/engine/TrackedRange.h"
#include "editor/engine/UndoGroup.h"
#include "editor/view/ChangeMarks.h"
#include "editor/view/ChangeProposer.h"
#include "editor/view/EditorDecorationHooks.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewport.h"
#include "editor/view/RepaintSink.h"
#include "editor/view/TextViewDelegate.h"
#include "fountain/FountainForceMarker.h"
#include "fountain/FountainImporter.h"
#include "fountain/FountainParser.h"
#include "fountain/FountainRevisionMarkers.h"
#include "marks/AuthorshipMarks.h"
#include "marks/RevisionMarks.h"
#include "marks/ViewMarks.h"
#include "text/ScreenplayText.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QUuid>

namespace vivevod {

namespace {

const QString kAI = QStringLiteral("ai");

bool isLineSeparator(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == 0x000B || u == 0x000C || u == u'\r' || u == 0x0085 || u == 0x2028 ||
           u == 0x2029;
}

// Lines of `text` split at line feeds, empty lines kept, with their starts.
struct Lines {
    QStringList lines;
    std::vector<qsizetype> starts;
};

Lines linesOf(const QString& text) {
    Lines out;
    out.lines = text.split(QLatin1Char('\n'));
    qsizetype start = 0;
    for (const QString& line : out.lines) {
        out.starts.push_back(start);
        start += line.size() + 1;
    }
    return out;
}

void markAI(AttributedString& text, TextRange range) {
    if (range.length > 0) {
        text.addAttribute(TextAttributeKey::authorship, kAI, range);
    }
}

QString newElementId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Where pasted lines land: the line the replaced range starts in and the one it ends in.
struct Landing {
    TextRange head;  // the paragraph holding the range's start
    TextRange tail;  // the paragraph holding its end
    // Nothing of the head's text stands before the range (its markers at most).
    bool atLineStart = false;
    // Nothing of the tail's text stands after the range (its markers at most).
    bool restEmpty = false;

    static Landing of(const TextStorage& storage, TextRange range) {
        Landing landing;
        landing.head = storage.paragraphRange(range.location);
        landing.tail = storage.paragraphRange(range.end());
        landing.atLineStart =
            range.location <= EditorBuffer::contentRange(storage, landing.head.location).location;
        landing.restEmpty =
            range.end() >= EditorBuffer::contentRange(storage, landing.tail.location).end();
        return landing;
    }
    // The end of the tail's characters before its line feed.
    qsizetype tailLineEnd(const TextStorage& storage) const {
        qsizetype end = tail.end();
        if (end > tail.location && storage.characterAt(end - 1) == QLatin1Char('\n')) {
            --end;
        }
        return end;
    }
};

// The editor's own copy as this process keeps it while it owns the clipboard: beside the plain
// text and the records, the copied text as the editor showed it and whether the copy began at
// a line's start and ended at a line's end, so that a paste here gives each whole line back as
// it was. Another program reads the records alone.
class OwnCopyData final : public QMimeData {
  public:
    AttributedString shown;
    bool startsLine = false;
    bool endsLine = false;
    // The line after a copy that ends in a line break (ScreenplayClipboardPayload::followingLine).
    std::optional<ScriptElement> following;
};

// `line` (a whole line of the editor's own copy) as a paste inserts it: its text and marks as
// shown, without what named or marked it where it was copied (its element, revision and
// authorship marks), which the paste gives anew as it does to `generated`, the line read from
// its element.
AttributedString ownLine(const AttributedString& line, const AttributedString& generated) {
    AttributedString out = line;
    const TextRange whole{0, out.length()};
    for (const TextAttributeKey key :
         {TextAttributeKey::elementId, TextAttributeKey::sceneNumber,
          TextAttributeKey::proposedEdit, TextAttributeKey::proposedEditOriginal,
          TextAttributeKey::revisionLevel, TextAttributeKey::revisionType,
          TextAttributeKey::authorship}) {
        out.removeAttribute(key, whole);
    }
    if (generated.length() > 0 && out.length() > 0) {
        const TextAttributes first = generated.attributes(0);
        for (const TextAttributeKey key :
             {TextAttributeKey::elementId, TextAttributeKey::sceneNumber}) {
            if (textattr::has(first, key)) {
                out.addAttribute(key, first.property(propertyId(key)), whole);
            }
        }
    }
    return out;
}

// `generated` (lines read from elements, each ending in a line feed but perhaps the last) with
// every line that `shown` holds, from `firstLine` on, taken as the editor showed it.
AttributedString withShownLines(const AttributedString& generated,
                                const std::vector<std::optional<AttributedString>>& shown,
                                std::size_t firstLine) {
    if (std::none_of(shown.begin() + qsizetype(std::min(firstLine, shown.size())), shown.end(),
                     [](const auto& line) { return line.has_value(); })) {
        return generated;
    }
    AttributedString out;
    const QString text = generated.text();
    qsizetype start = 0;
    for (std::size_t line = firstLine; start <= text.size(); ++line) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const bool last = end < 0;
        end = last ? text.size() : end;
        const AttributedString piece = generated.attributedSubstring(TextRange{start, end - start});
        if (line < shown.size() && shown[line]) {
            out.append(ownLine(*shown[line], piece));
        } else {
            out.append(piece);
        }
        if (last) {
            break;
        }
        out.append(generated.attributedSubstring(TextRange{end, 1}));
        start = end + 1;
    }
    return out;
}

}  // namespace

EditorClipboard::EditorClipboard(EditorEngine& document, EditorViewport& viewport,
                                 RepaintSink& repaints, ChangeProposer& changes,
                                 TextViewDelegate& delegate, ViewMarks& marks,
                                 ChangeMarks& changeMarks,
                                 const EditorViewCollaborators& collaborators)
    : m_document(document),
      m_viewport(viewport),
      m_repaints(repaints),
      m_changes(changes),
      m_delegate(delegate),
      m_marks(marks),
      m_changeMarks(changeMarks),
      m_collaborators(collaborators),
      m_viewId(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

// ---------------------------------------------------------------- copy, cut, paste

void EditorClipboard::copy() {
    const EditorEngine& engine = m_document;
    const TextRange selection = engine.selection().range();
    if (selection.isEmpty()) {
        return;
    }
    QApplication::clipboard()->setMimeData(mimeDataFor(selection));
}

QMimeData* EditorClipboard::mimeDataFor(TextRange selection) const {
    const TextStorage& storage = m_document.textStorage();
    auto* mime = new OwnCopyData;
    mime->shown = storage.attributedSubstring(selection);
    mime->startsLine = selection.location == storage.paragraphRange(selection.location).location;
    mime->endsLine = selection.end() >= storage.length() ||
                     storage.characterAt(selection.end()) == QLatin1Char('\n');
    mime->setText(mime->shown.text());
    if (mime->shown.text().endsWith(QLatin1Char('\n')) && selection.end() < storage.length()) {
        const TextRange next = storage.paragraphRange(selection.end());
        const TextAttributes attrs = storage.attributes(next.location);
        ScriptElement line;
        line.type = textattr::elementType(attrs);
        line.content = storage.substring(next).section(QLatin1Char('\n'), 0, 0);
        line.forced = textattr::isTrue(attrs, TextAttributeKey::forced);
        line.isCentered = textattr::isTrue(attrs, TextAttributeKey::isCentered);
        mime->following = line;
    }
    mime->setData(QString::fromLatin1(AuthorshipClipboardPayload::mimeType),
                  AuthorshipClipboardPayload::collect(storage, selection).encode());
    if (const std::optional<ScreenplayClipboardPayload> lines =
            ScreenplayClipboardPayload::collect(storage, selection)) {
        mime->setData(QString::fromLatin1(ScreenplayClipboardPayload::mimeType), lines->encode());
    }
    return mime;
}

void EditorClipboard::cut() {
    EditorEngine& engine = m_document;
    const TextRange selection = engine.selection().range();
    if (selection.isEmpty()) {
        return;
    }
    copy();
    // A step of its own, named for what it did; typing after it starts another.
    engine.endTypingRun();
    const int stepsBefore = engine.undoRecorder().stack()->index();
    // Through the change vetting: in revision mode a cut marks the text for deletion.
    m_changes.proposeChange(selection, QString());
    if (engine.undoRecorder().stack()->index() > stepsBefore) {
        engine.undoRecorder().setActionName(QStringLiteral("Cut"));
    }
    engine.endTypingRun();
    if (LivePagination* pagination = m_document.attachments().pagination()) {
        pagination->scheduleRecompute();
    }
}

bool EditorClipboard::canPaste() {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    return mime != nullptr && mime->hasText();
}

void EditorClipboard::paste() {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    const QString text = mime ? mime->text() : QString();
    if (text.isEmpty()) {
        return;
    }
    pasteText(text, pastedAuthorship(mime, text), QStringLiteral("Paste"), pastedLines(mime, text));
}

void EditorClipboard::pasteAsMe() {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    const QString text = mime ? mime->text() : QString();
    if (text.isEmpty()) {
        return;
    }
    pasteText(text, PastedAuthorship::writersOwn(), QStringLiteral("Paste as Me"),
              pastedLines(mime, text));
}

std::optional<ScreenplayClipboardPayload> EditorClipboard::pastedLines(const QMimeData* mime,
                                                                       const QString& text) {
    const QString type = QString::fromLatin1(ScreenplayClipboardPayload::mimeType);
    if (mime == nullptr || !mime->hasFormat(type)) {
        return std::nullopt;
    }
    std::optional<ScreenplayClipboardPayload> lines =
        ScreenplayClipboardPayload::read(mime->data(type), text);
    const auto* own = dynamic_cast<const OwnCopyData*>(mime);
    if (!lines || own == nullptr || own->shown.text() != text) {
        return lines;
    }
    // Copied here: each whole line as it showed.
    const QStringList shown = text.split(QLatin1Char('\n'));
    lines->copiedToLineEnd = own->endsLine || text.contains(QLatin1Char('\n'));
    lines->followingLine = own->following;
    lines->copiedFromLineStart = own->startsLine;
    const std::size_t count = lines->elements.size();
    lines->shownLines.resize(count);
    qsizetype start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const qsizetype length = shown.at(qsizetype(i)).size();
        const bool ended = i + 1 < std::size_t(shown.size()) || own->endsLine;
        if ((i > 0 || own->startsLine) && ended) {
            lines->shownLines[i] = own->shown.attributedSubstring(TextRange{start, length});
        }
        start += length + 1;
    }
    return lines;
}

PastedAuthorship EditorClipboard::pastedAuthorship(const QMimeData* mime, const QString& text) {
    const QString type = QString::fromLatin1(AuthorshipClipboardPayload::mimeType);
    if (mime == nullptr || !mime->hasFormat(type)) {
        return PastedAuthorship::foreign();
    }
    const auto payload = AuthorshipClipboardPayload::decode(mime->data(type));
    if (!payload || payload->length != text.size()) {
        return PastedAuthorship::foreign();
    }
    return PastedAuthorship::fromPayload(*payload);
}

bool EditorClipboard::looksLikeScreenplay(const QString& text) {
    QStringList lines;
    QString current;
    for (const QChar c : text) {
        if (isLineSeparator(c)) {
            if (!current.isEmpty()) {
                lines.append(current);
            }
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty()) {
        lines.append(current);
    }
    if (lines.size() < 2) {
        return false;
    }
    static const char* const headingPrefixes[] = {"INT.", "EXT.", "INT/EXT", "INT./EXT.",
                                                  "I/E ", "EST.", "INT ",    "EXT "};
    for (const QString& raw : lines) {
        const QString line = text::trimmedBlanks(raw);
        if (line.isEmpty()) {
            continue;
        }
        const QString upper = text::upperCased(line);
        for (const char* prefix : headingPrefixes) {
            if (upper.startsWith(QLatin1String(prefix))) {
                return true;
            }
        }
        if (line.startsWith(QLatin1String("# ")) || line.startsWith(QLatin1String("##")) ||
            line.startsWith(QLatin1String("==="))) {
            return true;
        }
        const qsizetype graphemes = text::graphemeCount(line);
        if (graphemes > 1 && QStringLiteral("@./!>~").contains(line.front())) {
            return true;
        }
        if (graphemes >= 2 && upper == line &&
            std::any_of(line.begin(), line.end(), [](QChar c) { return c.isLetter(); })) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- the paste core

void EditorClipboard::pasteText(const QString& text, const PastedAuthorship& authorship,
                                const QString& actionName,
                                const std::optional<ScreenplayClipboardPayload>& lines) {
    EditorEngine& engine = m_document;
    if (text.isEmpty()) {
        return;
    }
    const TextRange selection = engine.selection().range().clamped(engine.textStorage().length());
    const qsizetype before = engine.textStorage().length();
    m_changeMarks.record(selection.end(), QDateTime::currentDateTimeUtc());
    engine.endTypingRun();
    {
        UndoGroup group(engine);
        // Marks that are the same for every pasted character arrive with the text; others are
        // laid over it by a second replacement, once the inserted form of the text is known.
        const std::optional<TextAttributes> marks = uniformMarks(authorship);
        bool marked = false;
        std::optional<TextRange> replaced;
        if (lines) {
            replaced =
                pasteElements(lines->elements, lines->opensInside, text.endsWith(QLatin1Char('\n')),
                              selection, marks, text.section(QLatin1Char('\n'), 0, 0),
                              text.section(QLatin1Char('\n'), -1), &*lines);
        } else if (looksLikeScreenplay(text)) {
            replaced = pasteScreenplay(text, selection, marks);
        } else {
            replaced = pasteMarkedLine(text, selection, marks);
        }
        if (replaced) {
            marked = marks.has_value();
        } else {
            marked = pasteTyped(text, selection, marks);
            replaced = selection;
        }
        const TextStorage& storage = engine.textStorage();
        const qsizetype inserted = storage.length() - before + replaced->length;
        if (inserted > 0 && storage.length() >= replaced->location) {
            const TextRange range =
                TextRange{replaced->location, inserted}.clamped(storage.length());
            if (!marked) {
                AttributedString copy = storage.attributedSubstring(range);
                applyPastedAuthorship(authorship, copy, text);
                if (m_delegate.revisionEnabled() && copy.length() > 0) {
                    copy.modifyAttributes(TextRange{0, copy.length()},
                                          [&](TextAttributes& a) { a.merge(revisionMarks()); });
                }
                engine.replaceText(range, copy, actionName, engine.selection().range().end());
            }
            if (EditorDecorationHooks* hooks = m_collaborators.decorations) {
                hooks->applyRevisionDecorations(engine.textStorage().paragraphRange(range));
            }
        }
        engine.undoRecorder().setActionName(actionName);
    }
    engine.endTypingRun();
    m_marks.authorship.refreshEdited();
    if (EditorController* controller = m_collaborators.controller.data()) {
        controller->markDirty();
    }
}

TextAttributes EditorClipboard::revisionMarks() const {
    TextAttributes marks;
    textattr::set(marks, TextAttributeKey::revisionLevel,
                  QVariant::fromValue<qint64>(m_marks.revisions.currentGeneration().level));
    textattr::set(marks, TextAttributeKey::revisionType,
                  QVariant::fromValue<qint64>(rawValue(RevisionType::addition)));
    return marks;
}

std::optional<TextAttributes> EditorClipboard::uniformMarks(
    const PastedAuthorship& authorship) const {
    bool ai = false;
    switch (authorship.kind) {
        case PastedAuthorship::Kind::payload:
            if (std::any_of(authorship.payload.runs.begin(), authorship.payload.runs.end(),
                            [](const AuthorshipClipboardPayload::Run& run) {
                                return run.len > 0 &&
                                       AuthorshipClipboardPayload::isMarkedSource(run.source);
                            })) {
                return std::nullopt;  // marked runs follow the inserted form of the text
            }
            break;
        case PastedAuthorship::Kind::uniform:
            ai = authorship.uniformAI;
            break;
        case PastedAuthorship::Kind::foreign:
            ai = true;
            break;
    }
    TextAttributes marks;
    if (ai) {
        textattr::set(marks, TextAttributeKey::authorship, kAI);
    }
    if (m_delegate.revisionEnabled()) {
        marks.merge(revisionMarks());
    }
    return marks;
}

std::optional<TextRange> EditorClipboard::pasteScreenplay(
    const QString& text, TextRange replacing, const std::optional<TextAttributes>& marks) {
    return pasteElements(FountainParser::parse(text, newElementId), false, false, replacing, marks);
}

std::optional<TextRange> EditorClipboard::pasteMarkedLine(
    const QString& text, TextRange replacing, const std::optional<TextAttributes>& marks) {
    QString line = text;
    while (!line.isEmpty() && isLineSeparator(line.back())) {
        line.chop(1);
    }
    if (line.isEmpty() || !fountainForceMarkerFromRawValue(line.front()) ||
        std::any_of(line.begin(), line.end(), isLineSeparator)) {
        return std::nullopt;
    }
    const Landing landing = Landing::of(m_document.textStorage(), replacing);
    if (!landing.atLineStart || !landing.restEmpty) {
        return std::nullopt;  // into a line's text: the marker is text there, as typed
    }
    // The line as a Fountain file holds it: a line of its own, nothing after it.
    const ScriptElement element = FountainImporter::readBodyLine(line, std::nullopt, {}).element;
    if (!element.forced.value_or(false) && !element.isCentered.value_or(false)) {
        return std::nullopt;
    }
    return pasteElements({element}, false, false, replacing, marks);
}

std::optional<TextRange> EditorClipboard::pasteElements(
    const std::vector<ScriptElement>& pasted, bool opensInside, bool endsWithLineBreak,
    TextRange replacing, const std::optional<TextAttributes>& marks,
    const std::optional<QString>& copiedFirstLine, const std::optional<QString>& copiedLastLine,
    const ScreenplayClipboardPayload* ownCopy) {
    EditorEngine& engine = m_document;
    // What this process kept of its own copy (ScreenplayClipboardPayload's in-process part).
    static const ScreenplayClipboardPayload notCopiedHere;
    const ScreenplayClipboardPayload& here = ownCopy ? *ownCopy : notCopiedHere;
    const std::vector<std::optional<AttributedString>>& shownLines = here.shownLines;
    const bool copiedToLineEnd = here.copiedToLineEnd;
    const std::optional<ScriptElement>& followingLine = here.followingLine;
    const bool copiedFromLineStart = here.copiedFromLineStart;
    if (pasted.empty()) {
        return std::nullopt;
    }
    const TextStorage& storage = engine.textStorage();
    const EditorStyleSource* style = engine.style().source();
    // A pasted scene is a scene of its own, as one read by the Fountain reader is.
    std::vector<ScriptElement> elements = pasted;
    for (ScriptElement& element : elements) {
        if (element.type == ElementType::sceneHeading && !element.id) {
            element.id = newElementId();
        }
    }
    const Landing landing = Landing::of(storage, replacing);
    const qsizetype lineCount = qsizetype(elements.size()) + (endsWithLineBreak ? 1 : 0);
    // What the editor copied of the first line's start: its force marker (the line's kind
    // comes back with it, as when the marker is typed there), or nothing of that line at all
    // (the line it lands in keeps its own markers).
    const ScriptElement& first = elements.front();
    // A section's "#" marks and a synopsis's "=" give their line its kind as a marker does.
    const bool copiedOutlineMarks =
        copiedFirstLine && !first.isCentered.value_or(false) &&
        ((first.type == ElementType::section && copiedFirstLine->startsWith(QLatin1Char('#'))) ||
         (first.type == ElementType::synopsis && copiedFirstLine->startsWith(QLatin1Char('='))));
    const bool copiedMarker =
        copiedOutlineMarks || (copiedFirstLine && !copiedFirstLine->isEmpty() &&
                               first.forced.value_or(false) && !first.isCentered.value_or(false) &&
                               fountainForceMarkerFromRawValue(copiedFirstLine->front()));
    // Or its centring: the ">" that opens it.
    const bool copiedOpening = copiedFirstLine && copiedFirstLine->startsWith(QLatin1Char('>')) &&
                               first.isCentered.value_or(false);
    const bool copiedNothingOfFirst = copiedFirstLine && copiedFirstLine->isEmpty() &&
                                      replacing.location > landing.head.location &&
                                      (shownLines.empty() || !shownLines.front());
    // The first line keeps its kind where it starts a line and is one: followed by another, or
    // by nothing of the line it lands in, or led by the marker that gives that line its kind.
    // A piece of a section's or synopsis's line copied without its first mark, pasted after the
    // first mark of a line of that kind: text of that line, its marks kept as they stand.
    const bool intoOwnMarks =
        copiedFirstLine && !copiedFromLineStart && lineCount == 1 &&
        (first.type == ElementType::section || first.type == ElementType::synopsis) &&
        textattr::elementType(storage.attributes(landing.head.location)) == first.type &&
        replacing.location > landing.head.location;
    const bool firstIsLine = !opensInside && !copiedNothingOfFirst && !intoOwnMarks &&
                             landing.atLineStart &&
                             (lineCount > 1 || landing.restEmpty || copiedMarker || copiedOpening);
    // The rest of the line joins the pasted start of a centred line: the line is centred again.
    const bool centredAgain = firstIsLine && copiedOpening && lineCount == 1 && !landing.restEmpty;
    // Or the end of a centred line, its closing "<" with it, pasted where it ends the line it
    // lands in: that line is centred again, of the copied line's kind.
    const bool copiedClosing = copiedFirstLine && copiedToLineEnd &&
                               copiedFirstLine->endsWith(QLatin1Char('<')) &&
                               first.isCentered.value_or(false);
    const bool closedAgain =
        !firstIsLine && copiedClosing && (lineCount > 1 || landing.restEmpty) &&
        !textattr::isTrue(storage.attributes(landing.head.location), TextAttributeKey::isCentered);
    // Or the end of a right-hand cue, its caret with it, pasted where it ends a cue: that cue
    // is the right-hand cue again.
    const bool caretAgain =
        !firstIsLine && copiedFirstLine && copiedToLineEnd &&
        first.type == ElementType::dualDialogueCharacter && !first.isCentered.value_or(false) &&
        text::trimmedBlanks(*copiedFirstLine).endsWith(QLatin1Char('^')) &&
        (lineCount > 1 || landing.restEmpty) &&
        textattr::elementType(storage.attributes(landing.head.location)) == ElementType::character;
    TextRange target = replacing;
    bool headTakesFirstKind = false;
    if (!firstIsLine && copiedFirstLine && (elements.size() > 1 || endsWithLineBreak)) {
        // The copied line break ends the line it splits as it ended the copied one: the text
        // before it takes that line's kind, the rest keeps the split line's (lines with markers
        // or marks aside).
        const TextAttributes head = storage.attributes(landing.head.location);
        const ElementType headType = textattr::elementType(head);
        const auto plain = [](ElementType type) {
            return type != ElementType::section && type != ElementType::synopsis &&
                   type != ElementType::pageBreak && type != ElementType::dualDialogueCharacter &&
                   type != ElementType::dualDialogue &&
                   type != ElementType::dualDialogueParenthetical;
        };
        if (headType != first.type && plain(headType) && plain(first.type) &&
            !textattr::isTrue(head, TextAttributeKey::forced) &&
            !textattr::isTrue(head, TextAttributeKey::isCentered) &&
            !first.forced.value_or(false) && !first.isCentered.value_or(false)) {
            headTakesFirstKind = true;
        }
        // Split before any of a right-hand cue's text, the cue leaves no empty cue above it.
        if (headType == ElementType::dualDialogueCharacter &&
            replacing.location <=
                EditorBuffer::contentRange(storage, landing.head.location).location &&
            first.type != ElementType::dualDialogueCharacter && !first.isCentered.value_or(false)) {
            headTakesFirstKind = true;
        }
    }
    AttributedString inserted;
    if (firstIsLine) {
        // The line the paste starts takes the place of the markers the line there had; one it
        // makes whole takes the place of all of them. (Lines pasted whole before a line's text,
        // with nothing selected, go above it: the line keeps its kind and all its marks.)
        const qsizetype end = landing.restEmpty
                                  ? std::max(replacing.end(), landing.tailLineEnd(storage))
                                  : replacing.end();
        target = TextRange{landing.head.location, end - landing.head.location};
        if (centredAgain) {
            ScriptElement text = first;
            text.isCentered = false;
            text.forced = false;
            inserted = EditorBuffer::attributedString({text}, style);
        } else {
            inserted =
                withShownLines(EditorBuffer::attributedString(elements, style), shownLines, 0);
            if (copiedOutlineMarks && (shownLines.empty() || !shownLines.front())) {
                // A section's or synopsis's marks as they were copied, with or without the
                // blanks after them, not as the line read from its element writes them.
                const auto marksOf = [](QStringView line) {
                    qsizetype at = 0;
                    while (at < line.size() &&
                           (line.at(at) == QLatin1Char('#') || line.at(at) == QLatin1Char('=') ||
                            text::isBlank(line.at(at)))) {
                        ++at;
                    }
                    return at;
                };
                const qsizetype made = marksOf(inserted.text());
                const QString copied = copiedFirstLine->left(marksOf(*copiedFirstLine));
                if (made > 0 && inserted.text().left(made) != copied) {
                    inserted.replaceCharacters(TextRange{0, made},
                                               AttributedString(copied, inserted.attributes(0)));
                }
            }
        }
    } else {
        // The first line is text of the line it lands in, as if typed there.
        const TextAttributes typing = engine.elementTypes().typingAttributes(replacing.location);
        const auto [clean, revisions] =
            stripFountainRevisionMarkers(elements.front().content.value_or(QString()));
        (void)revisions;
        inserted = intoOwnMarks ? AttributedString(*copiedFirstLine, typing)
                                : InlineFormat::parse(clean, typing);
        EditorBuffer::applyNoteAttributes(inserted);
        if (elements.size() > 1 || endsWithLineBreak) {
            inserted.append(QStringLiteral("\n"), typing);
        }
        if (elements.size() > 1) {
            inserted.append(withShownLines(
                EditorBuffer::attributedString(
                    std::vector<ScriptElement>(elements.begin() + 1, elements.end()), style),
                shownLines, 1));
        }
    }
    if (!endsWithLineBreak && inserted.text().endsWith(QLatin1Char('\n'))) {
        inserted.deleteCharacters(TextRange{inserted.length() - 1, 1});
    }
    if (!endsWithLineBreak && !landing.restEmpty && copiedLastLine &&
        elements.back().type == ElementType::dualDialogueCharacter &&
        !text::trimmedBlanks(*copiedLastLine).endsWith(QLatin1Char('^')) &&
        inserted.text().endsWith(QLatin1Char('^')) &&
        textattr::isTrue(inserted.attributes(inserted.length() - 1),
                         TextAttributeKey::forceMarkerChar)) {
        // The start of a right-hand cue, its caret not copied, joins the rest of the line it
        // ends in: the caret the line shows stays at that line's end.
        qsizetype from = inserted.length() - 1;
        if (from > 0 && inserted.text().at(from - 1) == QLatin1Char(' ') &&
            (from < 2 || inserted.text().at(from - 2) != QLatin1Char('\n'))) {
            --from;
        }
        inserted.deleteCharacters(TextRange{from, inserted.length() - from});
    }
    if (firstIsLine && !landing.restEmpty && replacing.isEmpty() &&
        inserted.text().endsWith(QLatin1Char('\n'))) {
        target = TextRange{landing.head.location, 0};
    }
    if (marks && inserted.length() > 0) {
        const TextRange whole{0, inserted.length()};
        inserted.removeAttribute(TextAttributeKey::authorship, whole);
        inserted.modifyAttributes(whole, [&](TextAttributes& a) { a.merge(*marks); });
    }
    if (firstIsLine && copiedMarker && lineCount == 1 && !landing.restEmpty) {
        // The rest of the line joins the pasted one, whose marker gives the line its kind: the
        // line takes it first, as when the marker is typed there.
        const TrackedRange kept(engine.textStorage(), target, TrackedRange::Edges::exclusive);
        engine.elementTypes().set(first.type, landing.head.location, first.forced.value_or(false),
                                  false);
        target = kept.range();
    }
    engine.replaceText(target, inserted, QStringLiteral("Paste"),
                       target.location + inserted.length());
    if (endsWithLineBreak && followingLine && !landing.restEmpty) {
        // A line break pasted back before the line it stood before, which a Cut of it had
        // joined to the line above (its marker gone with its kind): that line is of its own
        // kind again.
        const qsizetype restStart = target.location + inserted.length();
        const TextRange rest = engine.textStorage().paragraphRange(restStart);
        const TextAttributes attrs = engine.textStorage().attributes(restStart);
        if (rest.location == restStart &&
            ScreenplayClipboardPayload::sameSigns(
                engine.textStorage().substring(rest).section(QLatin1Char('\n'), 0, 0),
                followingLine->content.value_or(QString())) &&
            (textattr::elementType(attrs) != followingLine->type ||
             textattr::isTrue(attrs, TextAttributeKey::forced) !=
                 followingLine->forced.value_or(false) ||
             textattr::isTrue(attrs, TextAttributeKey::isCentered) !=
                 followingLine->isCentered.value_or(false))) {
            engine.elementTypes().set(followingLine->type, restStart,
                                      followingLine->forced.value_or(false),
                                      followingLine->isCentered.value_or(false));
        }
    }
    // A pasted empty centred line shows its marks, as the centring of an empty line does (a
    // line read from its element shows none); the last, last first.
    {
        std::vector<qsizetype> starts{target.location};
        const QString text = inserted.text();
        for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0;
             at = text.indexOf(QLatin1Char('\n'), at + 1)) {
            starts.push_back(target.location + at + 1);
        }
        for (std::size_t i = std::min(starts.size(), elements.size()); i-- > 0;) {
            const ScriptElement& line = elements[i];
            if ((i > 0 || firstIsLine) && line.isCentered.value_or(false) &&
                line.content.value_or(QString()).isEmpty() &&
                engine.textStorage().paragraphRange(starts[i]).length <= 1) {
                engine.elementTypes().set(line.type, starts[i], line.forced.value_or(false), true);
                engine.elementTypes().forceMarkers().setCentringMarkers(starts[i], true);
            }
        }
    }
    if (headTakesFirstKind) {
        engine.elementTypes().set(first.type, landing.head.location, first.forced.value_or(false),
                                  false);
    }
    if (caretAgain) {
        engine.elementTypes().set(ElementType::dualDialogueCharacter, landing.head.location,
                                  first.forced.value_or(false), false);
    }
    if (closedAgain) {
        engine.elementTypes().set(first.type, landing.head.location, first.forced.value_or(false),
                                  true);
        engine.elementTypes().forceMarkers().setCentringMarkers(landing.head.location, true);
    }
    if (centredAgain) {
        engine.elementTypes().set(first.type, target.location, first.forced.value_or(false), true);
        engine.elementTypes().forceMarkers().setCentringMarkers(target.location, true);
    }
    // The lines the paste reached keep their markers where markers stand, as after typing, and
    // the line the last pasted one joined takes its kind.
    const qsizetype from = target.location;
    engine.elementTypes().forceMarkers().settleMarkers(from, from + inserted.length());
    if (!copiedFirstLine) {
        // The editor's own copy gives its lines their kinds; other text is read.
        engine.elementTypes().reinfer(from, inserted.length());
    }
    engine.elementTypes().forceMarkers().ensureDualMarkers(from,
                                                           engine.selection().range().location);
    engine.elementTypes().forceMarkers().ensureForceMarkers(from,
                                                            engine.selection().range().location);
    if (LivePagination* pagination = m_document.attachments().pagination()) {
        pagination->scheduleRecompute();
    }
    // The layout repaints what the paste changed and moves what lies below it.
    return target;
}

bool EditorClipboard::pasteTyped(const QString& text, TextRange replacing,
                                 const std::optional<TextAttributes>& marks) {
    EditorEngine& engine = m_document;
    const InputContext context = engine.elementTypes().makeInputContext(replacing.location);
    InputAction action = m_delegate.decideInputAction(text, context, replacing);
    const bool inserting = action.kind == InputAction::Kind::insertText;
    if (inserting && marks) {
        action.marks = *marks;
    }
    engine.applyAction(action, replacing);
    if (!inserting) {
        // An insertion re-infers the kinds of its paragraphs itself.
        engine.elementTypes().reinfer(replacing.location, text.size());
    }
    if (LivePagination* pagination = m_document.attachments().pagination()) {
        pagination->scheduleRecompute();
    }
    // The layout repaints what the paste changed and moves what lies below it.
    return inserting && marks;
}

void EditorClipboard::applyPastedAuthorship(const PastedAuthorship& authorship,
                                            AttributedString& copy, const QString& pasted) {
    const TextRange whole{0, copy.length()};
    copy.removeAttribute(TextAttributeKey::authorship, whole);
    switch (authorship.kind) {
        case PastedAuthorship::Kind::payload:
            applyPayloadRuns(authorship.payload, pasted, copy);
            break;
        case PastedAuthorship::Kind::uniform:
            if (authorship.uniformAI) {
                markAI(copy, whole);
            }
            break;
        case PastedAuthorship::Kind::foreign:
            markAI(copy, whole);
            break;
    }
}

void EditorClipboard::applyPayloadRuns(const AuthorshipClipboardPayload& payload,
                                       const QString& pasted, AttributedString& copy) {
    const qsizetype p = pasted.size();
    const qsizetype d = copy.length();
    if (p == d) {
        for (const auto& run : payload.runs) {
            if (!AuthorshipClipboardPayload::isMarkedSource(run.source)) {
                continue;
            }
            const qsizetype start = std::clamp<qsizetype>(run.loc, 0, d);
            const qsizetype end = std::clamp<qsizetype>(run.loc + run.len, 0, d);
            markAI(copy, TextRange{start, end - start});
        }
        return;
    }
    // The insertion changed the text: marks keep their column within the same line.
    const Lines from = linesOf(pasted);
    const Lines to = linesOf(copy.text());
    if (from.lines.size() != to.lines.size()) {
        return;
    }
    for (const auto& run : payload.runs) {
        if (!AuthorshipClipboardPayload::isMarkedSource(run.source)) {
            continue;
        }
        const qsizetype runEnd = run.loc + run.len;
        qsizetype j = run.loc;
        while (j < runEnd) {
            qsizetype t = -1;
            for (qsizetype i = 0; i < qsizetype(from.starts.size()); ++i) {
                if (from.starts[std::size_t(i)] <= j) {
                    t = i;
                }
            }
            if (t < 0) {
                break;
            }
            const qsizetype lineStart = from.starts[std::size_t(t)];
            const qsizetype segmentEnd = std::min(lineStart + from.lines[t].size(), runEnd);
            const qsizetype offset = j - lineStart;
            const qsizetype length = segmentEnd - j;
            const qsizetype targetLength = to.lines[t].size();
            if (length > 0 && offset < targetLength) {
                const TextRange target{to.starts[std::size_t(t)] + offset,
                                       std::min(targetLength - offset, length)};
                if (target.location >= 0 && target.end() <= d) {
                    markAI(copy, target);
                }
            }
            j = std::max(j, segmentEnd) + 1;
        }
    }
}

// ---------------------------------------------------------------- drag and drop

QByteArray EditorClipboard::dragToken(TextRange range) const {
    return (m_viewId + QLatin1Char(' ') + QString::number(range.location) + QLatin1Char(' ') +
            QString::number(range.length))
        .toUtf8();
}

QMimeData* EditorClipboard::mimeDataForSelection() const {
    const EditorEngine& engine = m_document;
    const TextRange selection = engine.selection().range();
    if (selection.isEmpty()) {
        return nullptr;
    }
    QMimeData* mime = mimeDataFor(selection);
    mime->setData(QString::fromLatin1(dragTokenType), dragToken(selection));
    return mime;
}

void EditorClipboard::startDrag() {
    QMimeData* mime = mimeDataForSelection();
    if (!mime) {
        return;
    }
    auto* drag = new QDrag(m_viewport.scrollArea().viewport());
    drag->setMimeData(mime);
    // A move is carried out by the drop onto this view itself; whatever another program
    // answers, the text stays here.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

bool EditorClipboard::drop(const QMimeData* mime, qsizetype at, Qt::DropActions possible) {
    if (mime == nullptr) {
        return false;
    }
    const QString text = mime->text();
    if (text.isEmpty()) {
        return false;
    }
    const PastedAuthorship authorship = pastedAuthorship(mime, text);
    const std::optional<ScreenplayClipboardPayload> lines = pastedLines(mime, text);
    std::optional<TextRange> moving;
    const TextRange selection = m_document.selection().range();
    if ((possible & Qt::MoveAction) && !selection.isEmpty() &&
        mime->data(QString::fromLatin1(dragTokenType)) == dragToken(selection)) {
        moving = selection;
    }
    return dropText(text, at, authorship, moving, lines);
}

bool EditorClipboard::dropText(const QString& text, qsizetype at,
                               const PastedAuthorship& authorship,
                               std::optional<TextRange> movingFrom,
                               const std::optional<ScreenplayClipboardPayload>& lines) {
    EditorEngine& engine = m_document;
    if (text.isEmpty()) {
        return false;
    }
    qsizetype g = std::clamp<qsizetype>(at, 0, engine.textStorage().length());
    QString actionName = QStringLiteral("Drop");
    const bool move = movingFrom && !movingFrom->isEmpty();
    if (move) {
        if (movingFrom->location <= g && g <= movingFrom->end()) {
            return false;
        }
        actionName = QStringLiteral("Move");
    }
    engine.endTypingRun();
    {
        UndoGroup group(engine);
        if (move) {
            engine.replaceText(*movingFrom, AttributedString(), actionName, movingFrom->location);
            if (movingFrom->location < g) {
                g -= movingFrom->length;
            }
        }
        engine.selection().setRange(TextRange{g, 0});
        const qsizetype before = engine.textStorage().length();
        pasteText(text, authorship, actionName, lines);
        const qsizetype grown = engine.textStorage().length() - before;
        if (grown > 0) {
            engine.selection().select(g, g + grown);
        }
        engine.undoRecorder().setActionName(actionName);
    }
    return true;
}

}  // namespace vivevod
