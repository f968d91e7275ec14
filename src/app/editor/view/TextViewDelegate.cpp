/*
 * Carries out the changes proposed for one view's text and the work that follows them.
 * shouldChangeTextIn() either marks a deletion or moves the caret off a marker, picks an input
 * action, lets the engine apply it and then runs the after-effects on the text as it now stands.
 * Words are counted on a pool thread once typing pauses. A selection change refreshes the focus
 * dimming at once but queues the page and outline updates, so that a burst of changes publishes
 * once.
 */
#include "editor/view/TextViewDelegate.h"

#include "PerfInterval.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/InputProcessor.h"
#include "editor/engine/RevisionType.h"
#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TrackedRange.h"
#include "editor/engine/UndoGroup.h"
#include "editor/view/ChangeMarks.h"
#include "editor/view/EditorDecorationHooks.h"
#include "editor/view/EditorOverlays.h"
#include "editor/view/EditorViewCollaborators.h"
#include "editor/view/EditorViewSettings.h"
#include "editor/view/RepaintSink.h"
#include "editor/view/WritingSessionSink.h"
#include "fountain/FountainForceMarker.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QThreadPool>

#include <algorithm>

namespace vivevod {

namespace {

// Counted from the latest edit, because each edit restarts the timer.
constexpr int kWordCountDelayMs = 400;

// Counts characters as a reader sees them, not UTF-16 units: a letter followed by a combining
// accent has two units but counts as 1. Empty text has no next boundary and gives 0.
qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

}  // namespace

// All parts but `perf` are held by reference, so they must outlive the delegate.
TextViewDelegate::TextViewDelegate(const QObject& view, EditorEngine& document,
                                   RepaintSink& repaints, const EditorViewSettings& settings,
                                   const EditorViewCollaborators& collaborators, PerfRecorder* perf,
                                   ChangeMarks& changeMarks, EditorOverlays& overlays)
    : m_view(view),
      m_document(document),
      m_repaints(repaints),
      m_settings(settings),
      m_collaborators(collaborators),
      m_perf(perf),
      m_changeMarks(changeMarks),
      m_overlays(overlays) {
    m_wordCountTimer.setSingleShot(true);
    m_wordCountTimer.setInterval(kWordCountDelayMs);
    connect(&m_wordCountTimer, &QTimer::timeout, this, [this] {
        // The worker gets its own string and never reads the storage, which the GUI thread may be
        // editing meanwhile.
        const QString text = m_document.textStorage().string();
        // Numbers each count so that a late result can be told from the newest: if count 5
        // finishes after count 6 has started, 5 no longer equals the member and its result is
        // dropped.
        const quint64 generation = ++m_wordCountGeneration;
        QPointer<TextViewDelegate> self(this);
        QThreadPool::globalInstance()->start([self, text, generation] {
            const qint64 words = countWords(text);
            // Posted to the application object because the delegate may be gone by now. The worker
            // only passes the guarded pointer along; it is tested and used on the application's
            // thread.
            QMetaObject::invokeMethod(
                qApp,
                [self, words, generation] {
                    if (self && self->m_wordCountGeneration == generation) {
                        self->m_document.digests().setCachedDocumentWordCount(words);
                    }
                },
                Qt::QueuedConnection);
        });
    });
}

bool TextViewDelegate::revisionEnabled() const {
    const EditorController* controller = m_collaborators.controller.data();
    return controller && controller->revisionEnabled();
}

RevisionGeneration TextViewDelegate::revisionGeneration() const {
    const EditorController* controller = m_collaborators.controller.data();
    // Level 1 stands in when there is no controller, so callers always have a level to compare or
    // stamp.
    return controller ? controller->currentRevisionGeneration() : RevisionGeneration::forLevel(1);
}

bool TextViewDelegate::shouldChangeTextIn(const QObject* textView, TextRange range,
                                          const std::optional<QString>& proposed) {
    PerfInterval total("shouldChange.total", m_perf);
    QString replacement = proposed.value_or(QString());
    if (textView != &m_view) {
        return true;
    }
    EditorEngine& engine = m_document;
    // Revision mode keeps deleted text, marked, unless it was added in this generation.
    if (revisionEnabled() && range.length > 0 && replacement.isEmpty() &&
        !isCurrentGenerationAddition(range)) {
        // Marking does its own decoration, dirty flag and repaint, so the steps below are skipped.
        // Text added in the current generation does not come here and is really deleted further
        // down.
        markForDeletion(range);
        return false;
    }
    InputContext context;
    {
        PerfInterval perf("shouldChange.makeInputContext", m_perf);
        context = engine.elementTypes().makeInputContext(range.location);
    }
    // landing() moves only an empty range, so resetting the length to 0 loses nothing. The context
    // describes a position and must be rebuilt after the move, or the action would be chosen for
    // the old place.
    if (const qsizetype lands = landing(replacement, range, context); lands != range.location) {
        range.location = lands;
        engine.selection().setRange(TextRange{range.location, 0});
        context = engine.elementTypes().makeInputContext(range.location);
    }
    // Text typed into a scene heading or transition is shown in capitals by the engine, which
    // keeps the writer's own case for when the paragraph becomes another kind.
    InputAction action;
    {
        PerfInterval perf("shouldChange.decide", m_perf);
        action = decideInputAction(replacement, context, range);
    }
    // What the edit put in the text may be longer than the replacement (a letter shown in
    // capitals: "ß" becomes "SS"), and the action's own steps may move it (a force marker before
    // it taken away once the text reads as its kind): the revision stamp covers all of it,
    // where it ends up.
    const TrackedRange edited(engine.textStorage(), range, TrackedRange::Edges::inclusive);
    // An empty replacement over an empty range applies nothing to the text, though the
    // after-effects still run.
    if (!replacement.isEmpty()) {
        engine.applyAction(action, range);
    } else if (range.length > 0) {
        engine.applyAction(InputAction::deleteBackward(), range);
    }
    // The range is read only after the action. For "ß" typed at 10 and shown as "SS", it runs from
    // 10 to 12, so 2 units are stamped, not 1. A deletion passes 0, which stamps nothing.
    applyDeferredChangeEffects(replacement.isEmpty() ? 0 : edited.range().length,
                               edited.location());
    // The engine has already made the edit; answering true would let the view apply the proposal a
    // second time.
    return false;
}

qsizetype TextViewDelegate::landing(const QString& replacement, TextRange range,
                                    const InputContext& context) const {
    // Only text typed at a bare caret is moved; deletions and replaced selections stay where they
    // are.
    if (replacement.isEmpty() || range.length != 0) {
        return range.location;
    }
    const bool newParagraph = replacement == QLatin1String("\n");
    // The context gives offset 0 for a caret just behind the marker. With the marker at 20 and the
    // caret at 21, Return lands at 20, so the marker goes along with its text to the new line.
    if (newParagraph && context.hasLeadingForceMarker && context.caretOffsetInParagraph == 0 &&
        range.location > 0) {
        return range.location - 1;
    }
    const ForceMarkers::CentringMarks marks =
        m_document.elementTypes().forceMarkers().centringMarks(range.location);
    if (newParagraph) {
        // With the closing mark at 35, Return at 35 lands at 36. A missing mark compares unequal
        // to any location, so other lines keep the caret's place.
        return marks.closing == range.location ? range.location + 1 : range.location;
    }
    // Before a line's leading marker (a force marker, or a centred line's ">"): into its text.
    const TextStorage& storage = m_document.textStorage();
    // The length test comes first because a caret at the end of the text has no character to read.
    // The character must be flagged as a marker and also be a known one; an unflagged one is
    // treated as ordinary text. With a marker at 20, typing at 20 lands at 21.
    if (range.location < storage.length() &&
        storage.paragraphRange(range.location).location == range.location &&
        textattr::isTrue(storage.attributes(range.location), TextAttributeKey::forceMarkerChar) &&
        fountainForceMarkerFromRawValue(storage.characterAt(range.location))) {
        return range.location + 1;
    }
    // With the closing mark at 35, a letter typed at 36 lands at 35, inside the centred text.
    if (marks.closing && *marks.closing + 1 == range.location) {
        return range.location - 1;
    }
    return range.location;
}

InputAction TextViewDelegate::decideInputAction(const QString& replacement,
                                                const InputContext& context,
                                                TextRange range) const {
    if (replacement.isEmpty()) {
        return InputProcessor::handleBackspace(context);
    }
    // Return over a selection does not match here; as a single grapheme it goes to
    // handleInsertText() below.
    if (replacement == QLatin1String("\n") && range.length == 0) {
        return InputProcessor::handleEnter(context);
    }
    // One grapheme is treated as a keystroke and gets the typing rules. Anything longer, such as a
    // pasted sentence, is inserted as it is.
    if (graphemeCount(replacement) == 1) {
        return InputProcessor::handleInsertText(replacement, context);
    }
    return InputAction::insertText(replacement);
}

// True only if the whole range carries both the current level and the addition type. One differing
// run is enough to fail: with 3 characters stamped and 2 not, all 5 are marked for deletion
// instead of removed.
bool TextViewDelegate::isCurrentGenerationAddition(TextRange range) const {
    const TextStorage& storage = m_document.textStorage();
    if (range.length <= 0 || range.location < 0 || range.end() > storage.length()) {
        return false;
    }
    const std::int64_t level = revisionGeneration().level;
    bool addition = true;
    storage.enumerateAttribute(TextAttributeKey::revisionLevel, range,
                               [&](TextRange, const QVariant& value) {
                                   const auto v = textattr::integerValue(value);
                                   // A run without a level counts as text from before this
                                   // generation.
                                   if (!v || *v != level) {
                                       addition = false;
                                   }
                               });
    if (!addition) {
        return false;
    }
    storage.enumerateAttribute(TextAttributeKey::revisionType, range,
                               [&](TextRange, const QVariant& value) {
                                   const auto v = textattr::integerValue(value);
                                   if (!v || *v != rawValue(RevisionType::addition)) {
                                       addition = false;
                                   }
                               });
    return addition;
}

void TextViewDelegate::markForDeletion(TextRange range) {
    EditorEngine& engine = m_document;
    const TextStorage& storage = engine.textStorage();
    if (range.length <= 0 || range.location < 0 || range.end() > storage.length()) {
        return;
    }
    const std::int64_t level = revisionGeneration().level;
    // The same characters again, marked: an undoable replacement, so that Undo takes the mark
    // back like any other edit.
    AttributedString marked = storage.attributedSubstring(range);
    // Sets just the two revision attributes; the copy's other attributes stay as they were.
    marked.modifyAttributes(TextRange{0, marked.length()}, [&](TextAttributes& a) {
        textattr::set(a, TextAttributeKey::revisionLevel, QVariant::fromValue<qint64>(level));
        textattr::set(a, TextAttributeKey::revisionType,
                      QVariant::fromValue<qint64>(rawValue(RevisionType::deletionSuggestion)));
    });
    {
        UndoGroup group(engine);
        // The replacement has the same length as the range, so positions after it do not shift.
        engine.replaceText(range, marked, QStringLiteral("Mark for Deletion"), range.location);
        engine.undoRecorder().setActionName(QStringLiteral("Mark for Deletion"));
    }
    // Puts the caret before the marked text, so that a repeated Backspace moves on. After marking
    // 10 to 11 the caret is at 10 and the next one concerns the character at 9; from 11 it would
    // meet the same character again.
    engine.selection().setRange(TextRange{range.location, 0});
    if (m_collaborators.decorations) {
        m_collaborators.decorations->applyRevisionDecorations(
            engine.textStorage().paragraphRange(range.location));
    }
    if (EditorController* controller = m_collaborators.controller.data()) {
        controller->markDirty();
    }
    m_repaints.setNeedsDisplay();
}

void TextViewDelegate::stampRevisionAddition(qsizetype length, qsizetype at) {
    if (!revisionEnabled() || length <= 0) {
        return;
    }
    TextStorage& storage = m_document.textStorage();
    const TextRange range{at, length};
    // Checked against the current length, since the position comes from an edit that has already
    // changed the text.
    if (at < 0 || range.end() > storage.length()) {
        return;
    }
    const std::int64_t level = revisionGeneration().level;
    storage.performEditingTransaction([&] {
        storage.modifyAttributes(range, [&](TextAttributes& a) {
            textattr::set(a, TextAttributeKey::revisionLevel, QVariant::fromValue<qint64>(level));
            textattr::set(a, TextAttributeKey::revisionType,
                          QVariant::fromValue<qint64>(rawValue(RevisionType::addition)));
        });
    });
}

// Must run after the engine's edit, as it reads the new text and caret. The decorations are
// refreshed even when nothing was inserted, because a deletion also changes its paragraph.
void TextViewDelegate::applyDeferredChangeEffects(qsizetype inserted, qsizetype location) {
    EditorEngine& engine = m_document;
    {
        PerfInterval perf("shouldChange.defer.revision", m_perf);
        // The stamp and the colours it brings in one edit: the paragraph is laid out once for
        // both.
        engine.textStorage().performEditingTransaction([&] {
            stampRevisionAddition(inserted, location);
            if (m_collaborators.decorations) {
                // After a deletion the location may lie at the very end; the clamp keeps the
                // paragraph lookup within the text.
                const qsizetype at = std::min(location, engine.textStorage().length());
                m_collaborators.decorations->applyRevisionDecorations(
                    engine.textStorage().paragraphRange(at));
            }
        });
    }
    {
        PerfInterval perf("shouldChange.defer.changeMarks", m_perf);
        // The selection's end is where the action left the caret, which need not be the end of the
        // inserted text.
        m_changeMarks.record(engine.selection().range().end(), QDateTime::currentDateTimeUtc());
    }
    {
        PerfInterval perf("shouldChange.defer.writingSession", m_perf);
        if (WritingSessionSink* sink = m_collaborators.writingSession) {
            // This is the last finished count, so it lags behind the keystroke being recorded
            // until the refresh started below completes.
            sink->recordKeystroke(engine.digests().cachedDocumentWordCount());
        }
        scheduleWordCountRefresh();
    }
}

void TextViewDelegate::scheduleWordCountRefresh() {
    // Starting a running timer restarts it, so continuous typing leads to one count after the
    // pause.
    m_wordCountTimer.start();
}

// Uses no member, which lets the pool thread run it without the delegate. A word is counted on its
// first non-space character, so "INT. HOUSE - DAY" gives 4, the lone dash included.
qint64 TextViewDelegate::countWords(const QString& text) {
    qint64 words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord) {
            ++words;
        }
        inWord = !space;
    }
    return words;
}

void TextViewDelegate::textViewDidChangeSelection() {
    PerfInterval total("selectionChange.total", m_perf);
    // While an update is queued, further changes add none; the queued call reads the state when it
    // runs and so publishes the latest selection.
    if (!m_selectionPublishQueued) {
        m_selectionPublishQueued = true;
        QPointer<TextViewDelegate> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self) {
                    return;
                }
                // Cleared before publishing, so that a selection change arriving during it can
                // queue a new update.
                self->m_selectionPublishQueued = false;
                EditorEngine& engine = self->m_document;
                {
                    PerfInterval perf("selectionChange.publishPageInfo", self->m_perf);
                    engine.outlinePublisher().publishPageInfo();
                }
                {
                    PerfInterval perf("selectionChange.updateOutline", self->m_perf);
                    engine.outlinePublisher().updateCurrentOutlineIndex();
                }
            },
            Qt::QueuedConnection);
    }
    PerfInterval perf("selectionChange.focusMode", m_perf);
    refreshFocusModeForSelection();
}

void TextViewDelegate::refreshFocusModeForSelection() {
    if (m_settings.focusModeEnabled) {
        m_overlays.applyFocusDimming();
    }
}

}  // namespace vivevod
