#include "editor/engine/EditorEngine.h"

#include "PerfInterval.h"
#include "editor/engine/BackgroundMarkAnalysis.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorLogging.h"
#include "editor/engine/EditorStyleSource.h"
#include "editor/engine/EditorViewHooks.h"
#include "editor/engine/ElementStyle.h"
#include "fountain/FountainPatterns.h"
#include "platform/OwnerThread.h"

#include <QThreadPool>

#include <mutex>

namespace vivevod {

EditorEngine::EditorEngine(QObject* parent)
    : QObject(parent), m_undo([this](const std::vector<ReplacementRecord>& records) {
          return applyInverse(records);
      }) {
    m_storage.setParagraphStyleResolver([this](const TextAttributes& attributes) {
        return ElementStyle::paragraphStyle(attributes, m_style.source());
    });
    // Top of the paragraph holding `at` in the layout; 0 without a view or for an empty text.
    m_digests.setParagraphTopY([this](qsizetype at) -> double {
        const qsizetype total = m_storage.length();
        EditorViewHooks* view = m_attachments.layoutView();
        if (!view || total == 0) {
            return 0;
        }
        const TextRange paragraph = m_storage.paragraphRange(std::clamp<qsizetype>(at, 0, total));
        return view->glyphBoundingRect(paragraph).y();
    });
}

EditorEngine::~EditorEngine() {
    assertOnOwnerThread(this);
    // Views and marks hold the document by reference and detach before it goes; one still
    // attached would call into a document that is gone.
    const std::size_t views = m_attachments.viewCount();
    const std::size_t marks = m_attachments.markSetCount();
    if (views > 0 || marks > 0) {
        qCWarning(lcEditor, "document destroyed with %d views and %d mark sets attached",
                  int(views), int(marks));
    }
    Q_ASSERT_X(views == 0 && marks == 0, "~EditorEngine", "views or marks still attached");
    m_undo.clear();
}

// ---------------------------------------------------------------- load

void EditorEngine::loadElements(const std::vector<ScriptElement>& elements) {
    loadAttributedString(EditorBuffer::attributedString(elements, m_style.source()));
    qCDebug(lcEditor, "loaded %d elements, %d code units", int(elements.size()),
            int(m_storage.length()));
}

void EditorEngine::loadAttributedString(const AttributedString& text) {
    assertOnOwnerThread(this);
    // The first edit infers element types with the notation's patterns: compiled meanwhile on a
    // worker, once per process, they are not compiled in that edit's frame.
    static std::once_flag patternsCompiled;
    std::call_once(patternsCompiled, [] {
        QThreadPool::globalInstance()->start([] { FountainPatterns::compileAll(); });
    });
    emit loadStarting();
    m_digests.reset();
    m_undo.clear();
    m_types.unsettled().clear();
    const qsizetype oldLength = m_storage.length();
    {
        PerfInterval perf("doc.load.storageApply", m_attachments.perfRecorder());
        m_storage.setAttributedString(text);
    }
    emit textReplaced(0, oldLength, m_storage.length());
    m_selection.active().setPendingEmptyParagraphAttrs(std::nullopt);
    m_outline.reset();
    m_selection.setRange(TextRange{0, 0});
    m_selection.active().setTypingAttributes(m_types.typingAttributes(0));
    {
        PerfInterval perf("doc.load.extractDigest", m_attachments.perfRecorder());
        m_digests.updateParagraphDigests();
    }
    std::int64_t words = 0;
    bool inWord = false;
    for (const QChar c : text.text()) {
        const bool space = c.isSpace();
        if (!space && !inWord) {
            ++words;
        }
        inWord = !space;
    }
    m_digests.setCachedDocumentWordCount(words);
    emit loaded();
}

std::vector<ScriptElement> EditorEngine::elements() const {
    return EditorBuffer::elements(m_storage);
}

// ---------------------------------------------------------------- replace

ReplacementRecord EditorEngine::performReplacement(TextRange in, const AttributedString& with,
                                                   const QString& actionName, qsizetype caret) {
    const qsizetype total = m_storage.length();
    TextRange range = in;
    if (in.location < 0 || in.length < 0 || in.end() > total) {
        range = in.clamped(total);
        qCWarning(lcEditor,
                  "replaceText range out of bounds loc=%lld len=%lld storageLen=%lld; clamped to "
                  "loc=%lld len=%lld",
                  static_cast<long long>(in.location), static_cast<long long>(in.length),
                  static_cast<long long>(total), static_cast<long long>(range.location),
                  static_cast<long long>(range.length));
    }
    Q_ASSERT_X(range == in, "replaceText", "range outside the text");
    const AttributedString replacement = TextStorage::normalizedLineBreaks(with);

    // 1-2. The digest edit goes first, before the storage changes.
    bool containedNewline = replacement.text().contains(QLatin1Char('\n'));
    AttributedString oldText;
    if (!range.isEmpty()) {
        oldText = m_storage.attributedSubstring(range);
        containedNewline = containedNewline || oldText.text().contains(QLatin1Char('\n'));
    }
    const PendingDigestEdit edit{range.location, range.length, replacement.length(),
                                 containedNewline};
    m_digests.enqueue(edit);
    m_outline.recordEdit(edit);
    m_types.unsettled().noteReplacement(range.location, range.length, replacement.length());

    // 3-4. What undo needs.
    ReplacementRecord record;
    record.range = TextRange{range.location, replacement.length()};
    record.oldText = std::move(oldText);
    record.actionName = actionName;
    record.oldSelectionLocation = m_selection.active().range().location;
    record.oldSelectionEnd = m_selection.active().range().end();

    // 5-7. The change and the caret.
    m_storage.performEditingTransaction([&] { m_storage.replace(range, replacement); });
    emit textReplaced(range.location, range.length, replacement.length());
    const qsizetype newTotal = m_storage.length();
    m_selection.setRange(TextRange{std::max<qsizetype>(0, std::min(caret, newTotal)), 0});

    // 8. The marks of the changed range are only scheduled.
    m_attachments.forEach(&EditorMarkHooks::analysis, [&](BackgroundMarkAnalysis& analysis) {
        analysis.scheduleProductionHighlight(range.location, replacement.length(),
                                             containedNewline);
        analysis.scheduleStyleCheck(range.location, replacement.length(), containedNewline);
    });
    return record;
}

void EditorEngine::replaceText(TextRange in, const AttributedString& with,
                               const QString& actionName, qsizetype caret) {
    assertOnOwnerThread(this);
    m_undo.record(performReplacement(in, with, actionName, caret));
}

void EditorEngine::endTypingRun() {
    assertOnOwnerThread(this);
    m_undo.breakCoalescing();
    m_types.unsettled().clear();
}

void EditorEngine::undo() {
    assertOnOwnerThread(this);
    endTypingRun();
    const int before = m_undo.stack()->index();
    m_undo.undo();
    markDirtyIfMoved(before);
}

void EditorEngine::redo() {
    assertOnOwnerThread(this);
    endTypingRun();
    const int before = m_undo.stack()->index();
    m_undo.redo();
    markDirtyIfMoved(before);
}

void EditorEngine::markDirtyIfMoved(int indexBefore) {
    // An undone or redone step changes the text like any edit: the document differs from what
    // was last saved (an autosave may have written the text just undone), so it is saved again.
    if (m_undo.stack()->index() == indexBefore) {
        return;
    }
    if (EditorController* controller = m_attachments.controller()) {
        controller->markDirty();
    }
}

std::vector<ReplacementRecord> EditorEngine::applyInverse(
    const std::vector<ReplacementRecord>& records) {
    std::vector<ReplacementRecord> inverses;
    inverses.reserve(records.size());
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        inverses.push_back(
            performReplacement(it->range, it->oldText, it->actionName, it->oldSelectionEnd));
        m_selection.select(it->oldSelectionLocation, it->oldSelectionEnd);
    }
    // Kept in the order they were made: the next toggle walks them backwards again, which
    // re-applies the earliest change first. (The layout repaints the paragraphs they changed.)
    return inverses;
}

}  // namespace vivevod
