#include "editor/engine/EditorEngine.h"

#include "PerfInterval.h"
#include "editor/engine/BackgroundMarkAnalysis.h"
#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorController.h"
#include "editor/engine/EditorLogging.h"
#include "editor/engine/EditorStyleSource.h"
#include "editor/engine/EditorViewHooks.h"
#include "editor/engine/ElementStyle.h"

namespace vivevod {

EditorEngine::EditorEngine(QObject* parent)
    : QObject(parent),
      m_storage(&m_document),
      m_digests(m_storage),
      m_undo(
          [this](const std::vector<ReplacementRecord>& records) { return applyInverse(records); }) {
    m_document.setUndoRedoEnabled(false);
    m_storage.setParagraphStyleResolver([this](const TextAttributes& attributes) {
        return ElementStyle::paragraphStyle(attributes, m_style.source());
    });
    m_digests.setParagraphTopY([this](qsizetype at) { return paragraphTopY(at); });
    m_ownSelection.setTypingAttributes(m_style.attributes(ElementType::action, false, false));
    // The selections of views that do not edit now stay on their characters.
    connect(this, &EditorEngine::textReplaced, &m_ownSelection,
            [this](qsizetype location, qsizetype oldLength, qsizetype newLength) {
                if (m_active != &m_ownSelection) {
                    m_ownSelection.followReplacement(location, oldLength, newLength);
                }
            });
}

EditorEngine::~EditorEngine() {
    m_undo.clear();
}

void EditorEngine::setController(EditorController* controller) {
    m_controller = controller;
}

EditorController* EditorEngine::controller() const {
    return m_controller.data();
}

// ---------------------------------------------------------------- load

void EditorEngine::loadElements(const std::vector<ScriptElement>& elements) {
    loadAttributedString(EditorBuffer::attributedString(elements, m_style.source()));
    qCDebug(lcEditor, "loaded %d elements, %d code units", int(elements.size()),
            int(m_storage.length()));
}

void EditorEngine::loadAttributedString(const AttributedString& text) {
    emit loadStarting();
    m_digests.reset();
    m_undo.clear();
    m_unsettled.clear();
    const qsizetype oldLength = m_storage.length();
    {
        PerfInterval perf("doc.load.storageApply", m_attachments.perfRecorder());
        m_storage.setAttributedString(text);
    }
    emit textReplaced(0, oldLength, m_storage.length());
    m_active->setPendingEmptyParagraphAttrs(std::nullopt);
    m_outline.reset();
    setSelectedRange(TextRange{0, 0});
    m_active->setTypingAttributes(m_types.typingAttributes(0));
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

// ---------------------------------------------------------------- selection

void EditorEngine::setActiveSelection(EditorSelection* selection) {
    EditorSelection* next = selection ? selection : &m_ownSelection;
    if (next == m_active) {
        return;
    }
    if (next == &m_ownSelection) {
        m_ownSelection.assign(*m_active);
    }
    endTypingRun();  // the writer turned to another view
    m_active = next;
    emit selectionChanged();
}

void EditorEngine::setSelectedRange(TextRange range) {
    const TextRange clamped = range.clamped(m_storage.length());
    if (clamped == m_active->range()) {
        return;
    }
    if (!m_actions.isApplying() && !m_undo.isApplying()) {
        endTypingRun();  // the writer moved the caret or changed the selection
    }
    m_active->setRange(clamped);
    // The paragraph after the final line feed has no character to take attributes from, so the
    // text typed there takes the typing attributes (or the pending ones of a kind chosen for it).
    // Left as they were, those are whatever the caret last had, often the first paragraph's from
    // when the script opened, and a line typed at the end of a script came out as an act. A
    // caret that the writer puts there starts a plain action, as in an empty script. An input
    // action places its caret itself and sets what it needs, and an undo or redo leaves them as
    // the step it takes back found them.
    if (!m_actions.isApplying() && !m_undo.isApplying() && clamped.isEmpty() &&
        clamped.location > 0 && clamped.location == m_storage.length() &&
        m_storage.characterAt(clamped.location - 1) == QLatin1Char('\n')) {
        m_active->setTypingAttributes(m_style.attributes(ElementType::action, false, false));
    }
    emit m_active->changed();
    emit selectionChanged();
}

void EditorEngine::setSelection(qsizetype from, qsizetype to) {
    const qsizetype total = m_storage.length();
    const qsizetype a = std::clamp<qsizetype>(std::min(from, to), 0, total);
    const qsizetype b = std::clamp<qsizetype>(std::max(from, to), 0, total);
    setSelectedRange(TextRange{a, b - a});
}

// ---------------------------------------------------------------- view services

TextRange EditorEngine::paragraphRange(qsizetype at) const {
    return m_storage.paragraphRange(at);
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
    m_unsettled.noteReplacement(range.location, range.length, replacement.length());

    // 3-4. What undo needs.
    ReplacementRecord record;
    record.range = TextRange{range.location, replacement.length()};
    record.oldText = std::move(oldText);
    record.actionName = actionName;
    record.oldSelectionLocation = m_active->range().location;
    record.oldSelectionEnd = m_active->range().end();

    // 5-7. The change and the caret.
    m_storage.performEditingTransaction([&] { m_storage.replace(range, replacement); });
    emit textReplaced(range.location, range.length, replacement.length());
    const qsizetype newTotal = m_storage.length();
    setSelectedRange(TextRange{std::max<qsizetype>(0, std::min(caret, newTotal)), 0});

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
    m_undo.record(performReplacement(in, with, actionName, caret));
}

void EditorEngine::endTypingRun() {
    m_undo.breakCoalescing();
    m_unsettled.clear();
}

void EditorEngine::paginationDidUpdate(bool breaksChanged) {
    {
        PerfInterval perf("onUpdate.publishPageInfo", m_attachments.perfRecorder());
        m_outline.publishPageInfo();
    }
    {
        PerfInterval perf("onUpdate.publishOutline", m_attachments.perfRecorder());
        m_outline.publishOutline();
    }
    emit pagesPublished(breaksChanged);
}

void EditorEngine::undo() {
    endTypingRun();
    m_undo.undo();
}

void EditorEngine::redo() {
    endTypingRun();
    m_undo.redo();
}

std::vector<ReplacementRecord> EditorEngine::applyInverse(
    const std::vector<ReplacementRecord>& records) {
    std::vector<ReplacementRecord> inverses;
    inverses.reserve(records.size());
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        inverses.push_back(
            performReplacement(it->range, it->oldText, it->actionName, it->oldSelectionEnd));
        setSelection(it->oldSelectionLocation, it->oldSelectionEnd);
    }
    // Kept in the order they were made: the next toggle walks them backwards again, which
    // re-applies the earliest change first. (The layout repaints the paragraphs they changed.)
    return inverses;
}

// ---------------------------------------------------------------- digests

double EditorEngine::paragraphTopY(qsizetype at) const {
    const qsizetype total = m_storage.length();
    EditorViewHooks* view = m_attachments.layoutView();
    if (!view || total == 0) {
        return 0;
    }
    const TextRange paragraph = paragraphRange(std::clamp<qsizetype>(at, 0, total));
    return view->glyphBoundingRect(paragraph).y();
}

}  // namespace vivevod
