// The random-keys test's document window and its runs: one piece with RandomKeys.h (which says
// why); the longest part, the Writer, is the window a step is performed in together with the
// checks that read it before and after the step.

#include "RandomKeys.h"

#include "WindowTestSupport.h"

#include "app/editor/ViewTestSupport.h"
#include "assistant/DocumentAssistant.h"
#include "editor/chrome/EditorHost.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/view/AutocompletePopover.h"
#include "editor/view/EditorCanvas.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewParts.h"
#include "find/FindBarView.h"
#include "find/FindCoordinator.h"
#include "find/WindowFindTools.h"
#include "project/FolFile.h"
#include "text/ScreenplayText.h"
#include "window/ContentView.h"
#include "window/DocumentExports.h"
#include "window/WindowSettings.h"
#include "windowing/CommandSignals.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUndoStack>

#include <map>

namespace vivevod::randomkeys {

namespace {

const char* const kFormats[] = {
    "cmFormatAsAction:", "cmFormatAsScene:",         "cmFormatAsCharacter:",
    "cmFormatAsDialog:", "cmFormatAsParenthetical:", "cmFormatAsTransition:",
    "cmFormatAsLyric:"};
const ElementType kFormatKinds[] = {ElementType::action,        ElementType::sceneHeading,
                                    ElementType::character,     ElementType::dialogue,
                                    ElementType::parenthetical, ElementType::transition,
                                    ElementType::lyric};

bool isReplace(const QString& step) {
    return step.startsWith(QLatin1String("{Rp:")) || step.startsWith(QLatin1String("{RA:"));
}

// ---- the window under test

// A document window on a script read from its file (or a new, empty one), the writer's keys on
// its editor and find bar, the assistant's document commands on its document, and a window of
// its own, with no view, that opens what the first one exports.
class Writer {
  public:
    explicit Writer(const std::vector<ScriptElement>& elements) {
        m_world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        m_window = new ContentView(m_world.environment(), {&m_panels});
        m_window->resize(1000, 800);
        m_window->show();
        // What is checked is the script the window holds, not its pixels: painting every step
        // would cost more than half the run.
        m_window->setUpdatesEnabled(false);
        if (!elements.empty()) {
            const QString path = m_world.path(QStringLiteral("script.fol"));
            CompleteScriptData data;
            data.script.elements = elements;
            wintest::writeFile(
                path, *FolFile(FolFile::supportedSchemaVersion, data, {}, FileMetadata{}).encode());
            m_window->session().loadDocument(path, false);
        }
        // The find bar answers the menu's Replace… in the active window.
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window)) {
            qWarning("the document window does not become active");
        }
        m_canvas = m_window->editorHost()->editor();
        m_canvas->setFocus();
        m_assistant = std::make_unique<DocumentAssistant>(m_window->session());
        // One undo step per run of keys, however slow the machine.
        engine().undoRecorder().setClock([] { return qint64(0); });
        QGuiApplication::clipboard()->clear();
        QCoreApplication::processEvents();
    }
    ~Writer() {
        m_assistant.reset();
        if (m_window) {
            m_window->session().controller().setIsDirty(false);
            delete m_window.data();
        }
        m_importer.session->controller().setIsDirty(false);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    EditorEngine& engine() { return m_window->session().document(); }
    const TextStorage& storage() { return engine().textStorage(); }
    QString failure() const { return m_failure; }

    void putCaret(qsizetype at) {
        const qsizetype clamped = std::min(at, storage().length());
        partsOf(*m_canvas).select(clamped, clamped);
    }

    void perform(const QString& step) {
        m_replaced.clear();
        if (step.size() == 1) {
            QTest::keyClicks(m_canvas, step);
        } else if (const auto it = kKeys.find(step); it != kKeys.end()) {
            key(it->second.first, it->second.second);
        } else if (step == QLatin1String("{X}") || step == QLatin1String("{Cp}")) {
            const TextRange selection = engine().selection().range();
            if (!selection.isEmpty()) {
                m_copied = writtenText(storage(), selection);
            }
            key(step == QLatin1String("{X}") ? Qt::Key_X : Qt::Key_C, Qt::ControlModifier);
        } else if (step == QLatin1String("{V}")) {
            key(Qt::Key_V, Qt::ControlModifier);
        } else if (step.size() == 3 && step.at(1).isDigit()) {
            edtest::pressCommand(*m_canvas, kFormats[step.at(1).digitValue() - 1]);
        } else if (const auto command = kCommands.find(step); command != kCommands.end()) {
            edtest::pressCommand(*m_canvas, command->second);
        } else if (step.startsWith(QLatin1String("{P:"))) {
            m_copied = typedBy(step).replace(QLatin1Char('/'), QLatin1Char('\n'));
            QGuiApplication::clipboard()->setText(m_copied);
            key(Qt::Key_V, Qt::ControlModifier);
        } else if (isReplace(step)) {
            replace(step);
        } else if (step.startsWith(QLatin1String("{A"))) {
            m_assistant->dispatch(
                {DocumentCommand::ReplaceParagraph{replacedParagraph(step), typedBy(step), {}}});
        } else if (step.startsWith(QLatin1String("{@"))) {
            putCaret(step.mid(2).chopped(1).toLongLong());
        } else {
            qFatal("unknown step");
        }
        QCoreApplication::processEvents();
    }

    // Whether a completion may take the next Return or Tab: its text then goes in as well.
    bool completing() const {
        const EditorViewCollaborators* collaborators = partsOf(*m_canvas).collaborators;
        return collaborators && collaborators->autocomplete &&
               collaborators->autocomplete->isVisible();
    }

    // What a step may take away of the writer's text and which letters it may give another
    // case, read before it: what it selects (the character before or after the caret for
    // Backspace and Delete without a selection); the letters the completion replaces with its
    // entry; the parentheses that Tab, Shift-Tab or a Format command take off a parenthetical;
    // the paragraph the assistant replaces. Replace and Replace All: the matches, known once the
    // find is typed (replacedRanges()).
    Allowance allowanceBefore(const QString& step, bool completed) {
        Allowance allowance;
        const TextRange selection = engine().selection().range();
        const qsizetype total = storage().length();
        allowance.at = selection.location;
        const auto selected = [&] {
            if (!selection.isEmpty()) {
                allowance.removable.push_back(selection);
            }
        };
        if (completed) {
            const TextRange paragraph = storage().paragraphRange(selection.location);
            allowance.removable.push_back(
                TextRange{paragraph.location, selection.end() - paragraph.location});
            allowance.at = paragraph.location;
        } else if (step == QLatin1String("{B}")) {
            if (!selection.isEmpty()) {
                selected();
            } else if (selection.location > 0) {
                allowance.removable.push_back(TextRange{selection.location - 1, 1});
                // The "()" of an empty parenthetical is what the kind shows, not the writer's
                // text: Backspace in it gives up the kind and the pair with it.
                const TextRange paragraph = storage().paragraphRange(selection.location);
                const ElementType kind =
                    textattr::elementType(storage().attributes(paragraph.location));
                QString text = storage().substring(paragraph);
                if (text.endsWith(QLatin1Char('\n'))) {
                    text.chop(1);
                }
                if (isAnyParenthetical(kind) && text == QLatin1String("()")) {
                    allowance.removable.push_back(TextRange{paragraph.location, 2});
                }
            }
        } else if (step == QLatin1String("{D}")) {
            if (!selection.isEmpty()) {
                selected();
            } else if (selection.location < total) {
                allowance.removable.push_back(TextRange{selection.location, 1});
            }
        } else if (step.size() == 1 || step == QLatin1String("{R}") ||
                   step == QLatin1String("{X}") || step == QLatin1String("{V}") ||
                   step.startsWith(QLatin1String("{P:"))) {
            selected();
        } else if (kTransforms.contains(step)) {
            allowance.recased.push_back(selection);
        } else if (isKindKey(step)) {
            // A parenthetical given another kind gives up its parentheses.
            const QString s = storage().string();
            const qsizetype from = storage().paragraphRange(selection.location).location;
            const TextRange to = storage().paragraphRange(selection.end());
            for (qsizetype i = from; i < to.end() && i < s.size(); ++i) {
                if (s.at(i) == QLatin1Char('(') || s.at(i) == QLatin1Char(')')) {
                    allowance.removable.push_back(TextRange{i, 1});
                }
            }
        } else if (step.startsWith(QLatin1String("{A")) && !isReplace(step)) {
            const int index = replacedParagraph(step);
            qsizetype start = 0;
            const QString s = storage().string();
            for (int i = 0; i < index && start >= 0; ++i) {
                start = s.indexOf(QLatin1Char('\n'), start);
                start = start < 0 ? -1 : start + 1;
            }
            if (start >= 0) {
                qsizetype end = s.indexOf(QLatin1Char('\n'), start);
                end = end < 0 ? s.size() : end;
                allowance.removable.push_back(TextRange{start, end - start});
                allowance.at = start;
            }
        }
        return allowance;
    }
    // A paste that starts where a section's or synopsis's "#" or "=" marks stand, or right
    // after them, and leaves no text of that line in a section or synopsis takes the marks as
    // it takes a force marker there: they are the old kind's markup. Read before the paste
    // (outlineLanding()) and after it (allowOutlineMarksTaken()).
    struct OutlineLanding {
        TextRange marks;
        qsizetype rest = -1;  // the line's text after the selection; -1 when all was selected
        qsizetype lengthBefore = 0;
    };
    std::optional<OutlineLanding> outlineLanding(const QString& step) {
        if (step != QLatin1String("{V}") && !step.startsWith(QLatin1String("{P:"))) {
            return std::nullopt;
        }
        const TextRange selection = engine().selection().range();
        const TextRange paragraph = storage().paragraphRange(selection.location);
        const TextAttributes attrs = storage().attributes(paragraph.location);
        const bool marker =
            !paragraph.isEmpty() && textattr::isTrue(attrs, TextAttributeKey::forceMarkerChar);
        const qsizetype lead = marker ? 1 : 0;
        QString text = storage().substring(paragraph);
        if (text.endsWith(QLatin1Char('\n'))) {
            text.chop(1);
        }
        const EditorBuffer::OutlineMarks marks =
            EditorBuffer::outlineMarks(attrs, QStringView(text).mid(lead));
        const TextRange range{paragraph.location + lead, marks.length};
        if (marks.length == 0 || selection.location > range.end()) {
            return std::nullopt;
        }
        const qsizetype lineEnd = paragraph.location + text.size();
        return OutlineLanding{range, selection.end() < lineEnd ? selection.end() : -1,
                              storage().length()};
    }
    void allowOutlineMarksTaken(const std::optional<OutlineLanding>& landing,
                                Allowance& allowance) {
        if (!landing) {
            return;
        }
        if (landing->rest >= 0) {
            const qsizetype rest = landing->rest + storage().length() - landing->lengthBefore;
            const ElementType kind = textattr::elementType(
                storage().attributes(storage().paragraphRange(rest).location));
            if (kind == ElementType::section || kind == ElementType::synopsis) {
                return;
            }
        }
        allowance.removable.push_back(landing->marks);
    }
    // The ranges the last Replace or Replace All replaced, in the text before it.
    const std::vector<TextRange>& replacedRanges() const { return m_replaced; }
    // The writer's text of what the last Cut, Copy or paste from another program put on the
    // clipboard (the markers of what the editor copied are no text).
    const QString& copied() const { return m_copied; }

    // The kind of the caret's line as typed text takes it.
    ElementType kindAtCaret() {
        const qsizetype caret = engine().selection().range().end();
        return engine().elementTypes().typedKind(caret, engine().selection().active());
    }
    // The kind the caret's line holds, forced or not: its own, or for an empty line the kind
    // chosen for what is typed there.
    std::pair<ElementType, bool> heldKindAtCaret() {
        const qsizetype caret = engine().selection().range().end();
        const TextRange paragraph = storage().paragraphRange(caret);
        const TextAttributes attrs = paragraph.isEmpty()
                                         ? engine().selection().active().emptyParagraphAttributes()
                                         : storage().attributes(paragraph.location);
        return {textattr::elementType(attrs), textattr::isTrue(attrs, TextAttributeKey::forced)};
    }

    // The paragraphs a step may change. A caret move changes none; the assistant's replace its
    // paragraph; Replace and Replace All those from the first to the last they replaced; any
    // other edit those from where the selection starts (the one above it too for Backspace at a
    // paragraph's start, which joins them) to the one the caret ends in, then, for the keys
    // whose actions re-infer kinds (typing, Return, deleting, pasting, cutting, a case change,
    // a replace: not Tab or the Format and Insert commands, which set one), the kinds, centring
    // and markers of the re-inference window after them (up to the sixth paragraph from the one
    // that holds the edit's end), and the marker of the first line after all of them that is
    // not blank (which needs its marker or not after the kind of the line before it).
    struct Span {
        qsizetype firstEdited = 0;
        qsizetype lastEdited = -1;
        std::optional<qsizetype> lastEditedBefore;
        qsizetype inferred = 0;
        bool move = false;
    };
    Span spanBefore(const QString& step) {
        Span span;
        const TextRange selection = engine().selection().range();
        span.firstEdited = paragraphIndex(selection.location);
        if (step == QLatin1String("{B}") && selection.isEmpty() &&
            storage().paragraphRange(selection.location).location == selection.location) {
            span.firstEdited = std::max<qsizetype>(0, span.firstEdited - 1);
        }
        if (step.startsWith(QLatin1String("{A")) && !isReplace(step)) {
            span.firstEdited = replacedParagraph(step);
        }
        const bool reinfers = step.size() == 1 || step == QLatin1String("{R}") ||
                              step == QLatin1String("{B}") || step == QLatin1String("{D}") ||
                              step == QLatin1String("{X}") || step == QLatin1String("{V}") ||
                              kTransforms.contains(step) || step.startsWith(QLatin1String("{P:")) ||
                              isReplace(step);
        span.inferred = reinfers ? 5 : 0;
        span.move = isMove(step) || step == QLatin1String("{Cp}");
        return span;
    }
    // Replace and Replace All: the paragraphs from the first to the last match replaced.
    void spanOfReplaced(Span& span) {
        if (m_replaced.empty() || !m_replacedParagraphs) {
            span.move = true;
            return;
        }
        span.firstEdited = m_replacedParagraphs->first;
        span.lastEditedBefore = m_replacedParagraphs->second;
    }

    // Paragraphs away from the edit keep their text, kind and marks.
    bool checkLocality(const Shown& before, const Shown& now, const QString& step, Span span) {
        const std::vector<Line>& b = before.lines;
        const std::vector<Line>& a = now.lines;
        if (span.move) {
            return a == b || fail(QStringLiteral("a step that edits nothing changed the text"));
        }
        const qsizetype n = qsizetype(b.size());
        const qsizetype m = qsizetype(a.size());
        if (span.lastEditedBefore) {
            span.lastEdited = std::max(span.firstEdited, *span.lastEditedBefore + (m - n));
        } else if (step.startsWith(QLatin1String("{A"))) {
            span.lastEdited = span.firstEdited;
        } else {
            span.lastEdited =
                std::max(span.firstEdited, paragraphIndex(engine().selection().range().end()));
        }
        const auto differ = [&](qsizetype i, const QString& where) {
            return fail(QStringLiteral("paragraph %1, %2 the edit (paragraphs %3 to %4), changed\n"
                                       "before:\n%5\nafter:\n%6")
                            .arg(i)
                            .arg(where)
                            .arg(span.firstEdited)
                            .arg(span.lastEdited)
                            .arg(describe(b), describe(a)));
        };
        for (qsizetype i = 0; i < std::min({span.firstEdited, n, m}); ++i) {
            if (a[std::size_t(i)] != b[std::size_t(i)]) {
                return differ(i, QStringLiteral("above"));
            }
        }
        const auto unmarked = [](const Line& line) {
            return line.marks.startsWith(QLatin1Char('^')) ? line.text.mid(1) : line.text;
        };
        // The lines of the speech right below the edit stand in the column of its cue, which
        // the edit may have changed: only that may change of them.
        const auto inColumnOf = [](Line line, const Line& other) {
            if (isAnyDialogueBody(line.type) && isAnyDialogueBody(other.type)) {
                line.type = other.type;
            } else if (isAnyParenthetical(line.type) && isAnyParenthetical(other.type)) {
                line.type = other.type;
            }
            return line;
        };
        bool speechBelow = true;
        bool follower = true;
        for (qsizetype i = span.lastEdited + 1; i < m; ++i) {
            const qsizetype j = i - (m - n);
            if (j < span.firstEdited || j >= n) {
                return differ(i, QStringLiteral("come or gone below"));
            }
            const Line& is = a[std::size_t(i)];
            const bool emptyLine = text::trimmedBlanks(is.text).isEmpty() &&
                                   (is.type == ElementType::none || is.type == ElementType::action);
            speechBelow =
                speechBelow && (isAnyDialogueBody(is.type) || isAnyParenthetical(is.type) ||
                                is.type == ElementType::lyric || emptyLine);
            const Line was = speechBelow ? inColumnOf(b[std::size_t(j)], is) : b[std::size_t(j)];
            if (i <= span.lastEdited + span.inferred) {
                // The case of its letters is the writer's text, held by checkKept().
                if (unmarked(was).toUpper() != unmarked(is).toUpper() || was.forced != is.forced) {
                    return differ(i, QStringLiteral("in the re-inference window after"));
                }
            } else if (follower && is.type != ElementType::none) {
                follower = false;
                if (unmarked(was) != unmarked(is) || was.type != is.type ||
                    was.forced != is.forced || was.centred != is.centred) {
                    return differ(i, QStringLiteral("first after"));
                }
            } else if (was != is) {
                return differ(i, QStringLiteral("below"));
            }
        }
        return true;
    }

    // The writer's text is kept: lostOrRecased(). A character of it may become a marker where
    // markers stand (a "." that now opens a line, a "<" that now ends a line opened by ">"):
    // the line reads as Fountain reads it, as it would had the writer typed it so. Ctrl+Shift+E
    // adds marks of its own and takes none of the text.
    bool checkKept(const Shown& before, const Shown& now, const std::vector<Unit>& unitsBefore,
                   const QString& step, const Allowance& allowance) {
        const bool markersAreText = step != QLatin1String("{C}");
        const std::optional<QString> wrong =
            lostOrRecased(unitsBefore, writtenUnits(storage(), markersAreText), allowance);
        return !wrong || fail(QStringLiteral("%1\nbefore:\n%2\nafter:\n%3")
                                  .arg(*wrong, describe(before.lines), describe(now.lines)));
    }

    // No marker stands inside a line's text, and none turns into text: a marker character as
    // text comes only from the writer's (or a completion's) keys, a paste of text from another
    // program, a replacement or the assistant.
    bool checkMarkers(const Shown& before, const Shown& now, const QString& typed) {
        for (std::size_t i = 0; i < now.lines.size(); ++i) {
            if (const std::optional<qsizetype> at = misplacedMarker(now.lines[i])) {
                return fail(QStringLiteral("paragraph %1 holds a marker inside its text, at %2: %3")
                                .arg(i)
                                .arg(*at)
                                .arg(describe(now.lines[i])));
            }
        }
        const std::map<QChar, int> was = markerCharactersAsText(before.lines);
        for (const auto& [c, count] : markerCharactersAsText(now.lines)) {
            const auto found = was.find(c);
            if (count - (found == was.end() ? 0 : found->second) > typed.count(c)) {
                return fail(QStringLiteral("a marker \"%1\" became text:\n%2")
                                .arg(c)
                                .arg(describe(now.lines)));
            }
        }
        return true;
    }
    bool checkMarkersInPlace(const Shown& now) { return checkMarkers(now, now, QString()); }

    // A kind key gives the caret's line its kind: a Format command the one it names (or the
    // right-hand column's), Tab and Shift-Tab another one than it held, or its parentheses.
    bool checkKindKey(const QString& step, std::pair<ElementType, bool> heldBefore,
                      const QString& textBefore) {
        if (step.size() == 3 && step.at(1).isDigit()) {
            const ElementType now = kindAtCaret();
            const ElementType asked = kFormatKinds[step.at(1).digitValue() - 1];
            if (now != asked && now != rightHandKind(asked)) {
                return fail(QStringLiteral("the caret's line is %1 after Format as %2")
                                .arg(rawValue(now), rawValue(asked)));
            }
            return true;
        }
        if (heldKindAtCaret() == heldBefore && storage().string() == textBefore) {
            return fail(QStringLiteral("%1 left the caret's line %2 as it was")
                            .arg(step == QLatin1String("{T}") ? QStringLiteral("Tab")
                                                              : QStringLiteral("Shift-Tab"),
                                 rawValue(heldBefore.first)));
        }
        return true;
    }

    // The empty line a kind key just gave its kind, and that kind.
    struct Keyed {
        qsizetype line = -1;
        ElementType kind = ElementType::action;
    };
    Keyed keyedLine(const QString& step) {
        const TextRange caret = engine().selection().range();
        const TextRange paragraph = storage().paragraphRange(caret.location);
        if (!isKindKey(step) || !caret.isEmpty() || paragraph.length > 1 ||
            paragraph.location != caret.location) {
            return {};
        }
        return {caret.location, kindAtCaret()};
    }
    // On an empty line a kind key just gave its kind, Backspace gives the kind up first (a kind
    // Return gave goes with the line), and a letter typed is of that kind.
    bool checkKeyedLine(const QString& step, const Keyed& keyed, TextRange selectionBefore,
                        ElementType kindBefore, const QString& textBefore, const Shown& before,
                        const Shown& now) {
        if (keyed.line < 0 || !selectionBefore.isEmpty() ||
            selectionBefore.location != keyed.line) {
            return true;
        }
        if (step == QLatin1String("{B}") && kindBefore != ElementType::action &&
            kindBefore != ElementType::none && storage().string() != textBefore) {
            return fail(
                QStringLiteral("Backspace on an empty line made %1 by a key deleted instead of "
                               "giving up the kind:\nbefore:\n%2\nafter:\n%3")
                    .arg(rawValue(kindBefore), describe(before.lines), describe(now.lines)));
        }
        if (step.size() == 1 && step.at(0).isLetterOrNumber()) {
            const ElementType kind = textattr::elementType(
                storage().attributes(storage().paragraphRange(keyed.line).location));
            if (kind != keyed.kind && kind != rightHandKind(keyed.kind)) {
                return fail(QStringLiteral("a letter typed on an empty line made %1 by a key is "
                                           "%2:\n%3")
                                .arg(rawValue(keyed.kind), rawValue(kind), describe(now.lines)));
            }
        }
        return true;
    }

    // Saved and opened again (the bytes of the file, read as the window reads them), the script
    // shows what the editor showed, and saving it again writes the same elements.
    bool checkReopened(const Shown& now) {
        CompleteScriptData data;
        data.script.elements = now.elements;
        const auto bytes =
            FolFile(FolFile::supportedSchemaVersion, data, {}, FileMetadata{}).encode();
        if (!bytes) {
            return fail(QStringLiteral("the script does not save"));
        }
        const auto decoded = FolFile::decode(*bytes);
        if (!decoded) {
            return fail(QStringLiteral("the saved script does not read back"));
        }
        EditorEngine opened;
        std::vector<ScriptElement> elements =
            migratedToDualDialogue(decoded->current.script.elements);
        settleSpeechColumns(elements);
        opened.loadElements(elements);
        return checkOpened(opened.textStorage(), now, QStringLiteral("opened again"));
    }

    // Exported to Fountain and to Final Draft by the window's exports and imported as the
    // window imports a file, the script shows what the editor showed (but what the format
    // cannot say: interchangeForm()).
    bool checkInterchange(const Shown& now) {
        for (const DocumentExports::Format format :
             {DocumentExports::Format::fountain, DocumentExports::Format::finalDraft}) {
            const QString path =
                m_world.path(QStringLiteral("exported.") + DocumentExports::fileExtension(format));
            wintest::writeFile(
                path, DocumentExports::text(format, now.elements, std::nullopt).text.toUtf8());
            m_importer.session->loadDocument(path, false);

            const TextStorage& opened = m_importer.engine.textStorage();
            const Shown imported = shown(opened);
            const std::vector<Line> seen =
                interchangeForm(format, asOpened(opened, imported.lines), imported.elements);
            const std::vector<Line> expected =
                interchangeForm(format, asOpened(storage(), now.lines), {});
            if (!sameInterchange(seen, expected)) {
                return fail(QStringLiteral("exported to %1 and imported, the script shows\n%2\n"
                                           "instead of\n%3\nthe export:\n%4")
                                .arg(DocumentExports::fileExtension(format), describe(seen),
                                     describe(expected),
                                     QString::fromUtf8(wintest::readFile(path))));
            }
        }
        return true;
    }

    // The script saved through the window and opened in another window shows what this one
    // shows.
    bool checkSavedFile(const Shown& now) {
        const QString path = m_world.path(QStringLiteral("saved.fol"));
        m_panels.answers.push_back(path);
        m_window->session().saveDocumentAs();
        wintest::ScriptedPanels panels;
        ContentView other(m_world.environment(), {&panels});
        other.session().loadDocument(path, false);
        return checkOpened(other.session().document().textStorage(), now,
                           QStringLiteral("the saved file, opened,"));
    }

    bool fail(const QString& what) {
        if (m_failure.isEmpty()) {
            m_failure = what;
        }
        return false;
    }

  private:
    static inline const std::map<QString, std::pair<int, Qt::KeyboardModifiers>> kKeys = {
        {"{R}", {Qt::Key_Return, Qt::NoModifier}},
        {"{T}", {Qt::Key_Tab, Qt::NoModifier}},
        {"{S}", {Qt::Key_Backtab, Qt::ShiftModifier}},
        {"{B}", {Qt::Key_Backspace, Qt::NoModifier}},
        {"{D}", {Qt::Key_Delete, Qt::NoModifier}},
        {"{H}", {Qt::Key_Home, Qt::NoModifier}},
        {"{E}", {Qt::Key_End, Qt::NoModifier}},
        {"{L}", {Qt::Key_Left, Qt::NoModifier}},
        {"{Rt}", {Qt::Key_Right, Qt::NoModifier}},
        {"{U}", {Qt::Key_Up, Qt::NoModifier}},
        {"{Dn}", {Qt::Key_Down, Qt::NoModifier}},
        {"{SL}", {Qt::Key_Left, Qt::ShiftModifier}},
        {"{SR}", {Qt::Key_Right, Qt::ShiftModifier}},
        {"{SU}", {Qt::Key_Up, Qt::ShiftModifier}},
        {"{SD}", {Qt::Key_Down, Qt::ShiftModifier}},
        {"{SH}", {Qt::Key_Home, Qt::ShiftModifier}},
        {"{SE}", {Qt::Key_End, Qt::ShiftModifier}},
        {"{Z}", {Qt::Key_Z, Qt::ControlModifier}},
        {"{Y}", {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}},
    };
    static inline const std::map<QString, const char*> kCommands = {
        {"{C}", "cmToggleCentered:"}, {"{Sec}", "cmInsertSection:"}, {"{PB}", "cmInsertPageBreak:"},
        {"{MU}", "cmMakeUpperCase:"}, {"{ML}", "cmMakeLowerCase:"},  {"{MC}", "cmCapitalize:"},
    };
    static inline const QStringList kTransforms = {"{MU}", "{ML}", "{MC}"};

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(m_canvas, Qt::Key(key), modifiers);
    }
    // Edit ▸ Replace… (Ctrl+Alt+F), the find typed, the replacement typed, the button pressed,
    // the bar closed by Escape.
    void replace(const QString& step) {
        const auto [find, with] = replacementOf(step);
        if (!m_window->isActiveWindow()) {
            m_window->activateWindow();
            (void)QTest::qWaitForWindowActive(m_window);
        }
        emit CommandSignals::shared().showReplace();
        QCoreApplication::processEvents();
        auto* tools = m_window->findChild<WindowFindTools*>();
        FindBarView* bar = tools ? tools->findBar() : nullptr;
        if (!bar || !bar->replaceField()->isVisible()) {
            fail(QStringLiteral("Edit ▸ Replace… shows no replace field"));
            return;
        }
        for (QLineEdit* field : {bar->queryField(), bar->replaceField()}) {
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(field, Qt::Key_Backspace);
        }
        QTest::keyClicks(bar->queryField(), find);
        QTest::keyClicks(bar->replaceField(), with);
        const FindCoordinator& coordinator = tools->coordinator();
        m_replacedParagraphs.reset();
        const bool all = step.startsWith(QLatin1String("{RA:"));
        const std::vector<TextRange> matches = coordinator.matches();
        if (all) {
            m_replaced = matches;
        } else if (const std::optional<qsizetype> current = coordinator.currentIndex()) {
            m_replaced = {matches.at(std::size_t(*current))};
        }
        QPushButton* button = all ? bar->replaceAllButton() : bar->replaceButton();
        if (!m_replaced.empty()) {
            m_replacedParagraphs = {paragraphIndex(m_replaced.front().location),
                                    paragraphIndex(m_replaced.back().end())};
        }
        if (button->isEnabled()) {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        } else {
            m_replaced.clear();
        }
        QTest::keyClick(bar->queryField(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        m_canvas->setFocus();
    }
    static int replacedParagraph(const QString& step) {
        return step.mid(2, step.indexOf(QLatin1Char(':')) - 2).toInt();
    }
    qsizetype paragraphIndex(qsizetype at) {
        const QString s = storage().string();
        return s.left(std::clamp<qsizetype>(at, 0, s.size())).count(QLatin1Char('\n'));
    }
    bool checkOpened(const TextStorage& opened, const Shown& now, const QString& how) {
        const Shown again = shown(opened);
        const std::vector<Line> expected = asOpened(storage(), now.lines);
        const std::vector<Line> seen = asOpened(opened, again.lines);
        if (seen != expected) {
            return fail(QStringLiteral("%1, the script shows\n%2\ninstead of\n%3")
                            .arg(how, describe(seen), describe(expected)));
        }
        if (again.elements != now.elements) {
            return fail(
                QStringLiteral("%1 and saved again, the script holds\n%2\ninstead of\n%3")
                    .arg(how, edtest::describe(again.elements), edtest::describe(now.elements)));
        }
        return true;
    }

    wintest::World m_world;
    wintest::ScriptedPanels m_panels;
    QPointer<ContentView> m_window;
    EditorCanvas* m_canvas = nullptr;
    std::unique_ptr<DocumentAssistant> m_assistant;
    wintest::Window m_importer{m_world};
    std::vector<TextRange> m_replaced;
    std::optional<std::pair<qsizetype, qsizetype>> m_replacedParagraphs;
    QString m_copied;
    QString m_failure;
};

}  // namespace

RunOutcome run(const QString& script, qsizetype caret, const QStringList& steps) {
    Writer writer(scriptFrom(script));
    writer.putCaret(caret);
    const Shown first = shown(writer.storage());
    const QString firstText = writer.storage().string();
    const auto undoIndex = [&writer] { return writer.engine().undoRecorder().stack()->index(); };
    // What the text was at each place of the undo history, to hold Undo and Redo to it.
    std::map<int, Shown> history{{undoIndex(), first}};
    if (!writer.checkMarkersInPlace(first) || !writer.checkInterchange(first)) {
        return {writer.failure(), 0};
    }
    Shown before = first;
    // The text before the Cut or Copy just performed: a paste right after it gives it back.
    std::optional<Shown> beforeClipboard;
    // The empty line a kind key just gave its kind.
    Writer::Keyed keyed;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString& step = steps.at(i);
        const bool completed =
            (step == QLatin1String("{R}") || step == QLatin1String("{T}")) && writer.completing();
        Writer::Span span = writer.spanBefore(step);
        Allowance allowance = writer.allowanceBefore(step, completed);
        const std::optional<Writer::OutlineLanding> outline = writer.outlineLanding(step);
        const std::vector<Unit> unitsBefore = writtenUnits(writer.storage());
        const QString textBefore = writer.storage().string();
        const ElementType kindBefore = writer.kindAtCaret();
        const std::pair<ElementType, bool> heldBefore = writer.heldKindAtCaret();
        const TextRange selectionBefore = writer.engine().selection().range();
        QString typed = completed ? kMarkerCharacters.repeated(100) : typedBy(step);
        if (step == QLatin1String("{V}")) {
            typed = writer.copied();
        }
        writer.perform(step);
        writer.allowOutlineMarksTaken(outline, allowance);
        if (step.startsWith(QLatin1String("{Rp:")) || step.startsWith(QLatin1String("{RA:"))) {
            allowance.removable = writer.replacedRanges();
            writer.spanOfReplaced(span);
            typed = typed.repeated(qsizetype(writer.replacedRanges().size()));
        }
        const Shown now = shown(writer.storage());
        if (qEnvironmentVariableIsSet("VIVEVOD_RANDOM_KEYS_TRACE")) {
            qInfo().noquote() << QStringLiteral("after %1%2:\n%3\nsaved:\n%4")
                                     .arg(step,
                                          writer.completing()
                                              ? QStringLiteral(" (the completion list open)")
                                              : QString(),
                                          describe(now.lines), edtest::describe(now.elements));
        }
        bool held = writer.failure().isEmpty();  // a step that could not be performed
        if (isHistoryStep(step)) {
            const auto kept = history.find(undoIndex());
            if (kept != history.end() && kept->second != now) {
                held = writer.fail(QStringLiteral("%1 gives\n%2\ninstead of what was:\n%3")
                                       .arg(step == QLatin1String("{Z}") ? QStringLiteral("Undo")
                                                                         : QStringLiteral("Redo"))
                                       .arg(describe(now.lines), describe(kept->second.lines)));
            }
            held = held && writer.checkMarkersInPlace(now);
        } else {
            held = held && writer.checkLocality(before, now, step, span) &&
                   writer.checkKept(before, now, unitsBefore, step, allowance) &&
                   writer.checkMarkers(before, now, typed);
            history[undoIndex()] = now;
            history.erase(history.upper_bound(undoIndex()), history.end());  // no redo left
        }
        if (held && isKindKey(step) && !completed) {
            held = writer.checkKindKey(step, heldBefore, textBefore);
        }
        held = held && writer.checkKeyedLine(step, keyed, selectionBefore, kindBefore, textBefore,
                                             before, now);
        if (held && step == QLatin1String("{V}") && beforeClipboard &&
            !sameButBlankLines(beforeClipboard->lines, now.lines)) {
            held = writer.fail(QStringLiteral("the editor's own copy pasted back in place gives\n"
                                              "%1\ninstead of what was:\n%2")
                                   .arg(describe(now.lines), describe(beforeClipboard->lines)));
        }
        held = held && writer.checkReopened(now) && writer.checkInterchange(now);
        if (!held) {
            return {writer.failure(), i + 1};
        }
        beforeClipboard.reset();
        if ((step == QLatin1String("{X}") || step == QLatin1String("{Cp}")) &&
            !selectionBefore.isEmpty()) {
            beforeClipboard = before;
        }
        keyed = writer.keyedLine(step);
        before = now;
    }
    if (!writer.checkSavedFile(before)) {
        return {writer.failure(), steps.size() + 1};
    }
    // Undoing everything gives the first script back, byte for byte.
    for (int guard = 0; undoIndex() > 0 && guard < 10000; ++guard) {
        writer.perform(QStringLiteral("{Z}"));
    }
    const Shown undone = shown(writer.storage());
    if (undone != first || writer.storage().string() != firstText) {
        return {QStringLiteral("undoing every step gives\n%1\ninstead of\n%2")
                    .arg(describe(undone.lines), describe(first.lines)),
                steps.size() + 1};
    }
    return {};
}

QString report(const QString& script, qsizetype caret, const QStringList& steps,
               const RunOutcome& outcome) {
    return QStringLiteral("script: %1\ncaret: %2\nsteps: %3\nafter step %4: %5")
        .arg(script.isEmpty() ? QStringLiteral("(a new, empty script)") : script)
        .arg(caret)
        .arg(steps.join(QString()))
        .arg(outcome.step)
        .arg(outcome.failure);
}

namespace {

// What kind of failure a report tells: its first line without the numbers and quoted texts that
// differ from one sequence to the next.
QString failureKind(const QString& failure) {
    QString kind;
    bool inQuotes = false;
    for (const QChar c : QStringView(failure).left(failure.indexOf(QLatin1Char('\n')))) {
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
        } else if (!inQuotes && !c.isDigit()) {
            kind += c;
        }
    }
    return kind;
}

}  // namespace

QStringList shrink(const QString& script, qsizetype caret, QStringList steps) {
    const QString kind = failureKind(run(script, caret, steps).failure);
    const auto fails = [&](const QStringList& tried) {
        const RunOutcome outcome = run(script, caret, tried);
        return !outcome.failure.isEmpty() && failureKind(outcome.failure) == kind;
    };
    // Runs of steps first, halving their length, then single steps, until none can go.
    for (qsizetype chunk = std::max<qsizetype>(1, steps.size() / 2); chunk >= 1;) {
        bool smaller = false;
        for (qsizetype from = steps.size() - chunk; from >= 0; from -= chunk) {
            QStringList fewer = steps;
            fewer.remove(from, chunk);
            if (fails(fewer)) {
                steps = fewer;
                smaller = true;
            }
        }
        if (!smaller) {
            chunk /= 2;
        }
    }
    return steps;
}

}  // namespace vivevod::randomkeys
