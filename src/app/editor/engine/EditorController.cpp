/*
 * Holds the observable state of one document window and derives scene lengths and screen times
 * from it. Page, outline and count values come in through setters that share one compare, store
 * and notify path. The dirty mark, the caret tick and the element-type toast are instead queued to
 * the event loop, so their state changes after the caller has returned. Text and undo stay with
 * the engine, which is checked for null before each use. Scene measurements combine the outline,
 * the page breaks and the document's end position, so they are only as current as the last values
 * set for all three.
 */
#include "editor/engine/EditorController.h"

#include "editor/engine/EditorBuffer.h"
#include "editor/engine/EditorEngine.h"
#include "editor/engine/EditorSignals.h"
#include "editor/engine/Pagination.h"
#include "editor/engine/ScreenTimeEstimate.h"
#include "renderkit/ScreenplayLayout.h"

#include <QMetaObject>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace vivevod {

namespace {

// Goes through unsigned arithmetic because overflowing a signed integer is undefined: the largest
// qint64 wraps to the smallest instead. Readers should therefore test a tick for being different,
// not for being greater.
qint64 wrappingIncrement(qint64 value) {
    return qint64(quint64(value) + 1u);
}

// Shared body of the property setters. An equal value returns early without a signal; lists and
// maps are compared by content, so republishing an identical outline notifies nobody.
template <typename T, typename Signal>
void assign(EditorController* self, T& field, const T& value, Signal signal) {
    if (field == value) {
        return;
    }
    // Stored before the signal, so that a slot calling the getter already sees the new value.
    field = value;
    emit(self->*signal)();
}

}  // namespace

EditorController::EditorController(std::optional<std::int64_t> lastUsedRevisionLevel,
                                   QObject* parent)
    : QObject(parent),
      m_currentRevisionGeneration(RevisionGeneration::forLevel(lastUsedRevisionLevel)) {}

EditorController::~EditorController() = default;

// Null until setEngine() is called and again once the engine is destroyed, since QPointer clears
// itself.
EditorEngine* EditorController::engine() const {
    return m_engine.data();
}

// Emits nothing and leaves the published properties as they are; the new engine's values have to
// be set separately.
void EditorController::setEngine(EditorEngine* engine) {
    m_engine = engine;
}

void EditorController::setPageCount(qint64 value) {
    assign(this, m_pageCount, value, &EditorController::pageCountChanged);
}
void EditorController::setCurrentPage(qint64 value) {
    assign(this, m_currentPage, value, &EditorController::currentPageChanged);
}
void EditorController::setPageBreaks(const std::vector<PageBreak>& value) {
    assign(this, m_pageBreaks, value, &EditorController::pageBreaksChanged);
}
void EditorController::setOutline(const std::vector<OutlineEntry>& value) {
    assign(this, m_outline, value, &EditorController::outlineChanged);
}
void EditorController::setOutlineTree(const std::vector<OutlineNode>& value) {
    assign(this, m_outlineTree, value, &EditorController::outlineTreeChanged);
}
void EditorController::setCurrentOutlineIndex(std::optional<qint64> value) {
    assign(this, m_currentOutlineIndex, value, &EditorController::currentOutlineIndexChanged);
}
void EditorController::setScriptMetadata(const std::optional<ScriptMetadata>& value) {
    assign(this, m_scriptMetadata, value, &EditorController::scriptMetadataChanged);
}
void EditorController::setCharacterData(const CharacterDataMap& value) {
    assign(this, m_characterData, value, &EditorController::characterDataChanged);
}
void EditorController::setLogline(const QString& value) {
    assign(this, m_logline, value, &EditorController::loglineChanged);
}
void EditorController::setScratchpad(const QString& value) {
    assign(this, m_scratchpad, value, &EditorController::scratchpadChanged);
}
void EditorController::setRevisionEnabled(bool value) {
    assign(this, m_revisionEnabled, value, &EditorController::revisionEnabledChanged);
}
void EditorController::setCurrentRevisionGeneration(const RevisionGeneration& value) {
    assign(this, m_currentRevisionGeneration, value,
           &EditorController::currentRevisionGenerationChanged);
}
void EditorController::setSceneCount(qint64 value) {
    assign(this, m_sceneCount, value, &EditorController::sceneCountChanged);
}
void EditorController::setCharacterCount(qint64 value) {
    assign(this, m_characterCount, value, &EditorController::characterCountChanged);
}
void EditorController::setAuthorshipStats(const AuthorshipStats& value) {
    assign(this, m_authorshipStats, value, &EditorController::authorshipStatsChanged);
}
// The signal sent here also announces totalScreenTime, which is computed from this value and has
// no signal of its own.
void EditorController::setDocumentPages(double value) {
    assign(this, m_documentPages, value, &EditorController::documentPagesChanged);
}
// Closes the last scene in sceneLengthPages(). Scene lengths have no signal, so whoever shows them
// must ask again when this value, the outline or the page breaks change.
void EditorController::setDocumentEndY(double value) {
    assign(this, m_documentEndY, value, &EditorController::documentEndYChanged);
}
void EditorController::setWordCount(qint64 value) {
    assign(this, m_wordCount, value, &EditorController::wordCountChanged);
}
void EditorController::setElementTypeToast(const std::optional<ElementTypeToast>& value) {
    assign(this, m_elementTypeToast, value, &EditorController::elementTypeToastChanged);
}
void EditorController::setIsDirty(bool value) {
    assign(this, m_isDirty, value, &EditorController::isDirtyChanged);
}

// Passes the controller along because the signal object is shared. Callers change the flag first,
// so listeners read the new state.
void EditorController::postDirtyStateChange() {
    emit EditorSignals::shared().dirtyStateDidChange(this);
}

void EditorController::markDirty() {
    // Queued with the controller as context: dropped when the controller is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Read when the queued call runs, not when it was posted. Two calls queued on a clean
            // document thus raise the tick twice but announce the dirty state once.
            const bool wasDirty = m_isDirty;
            setIsDirty(true);
            m_dirtyTick = wrappingIncrement(m_dirtyTick);
            emit dirtyTickChanged();
            if (!wasDirty) {
                postDirtyStateChange();
            }
        },
        Qt::QueuedConnection);
}

// Runs synchronously and leaves dirtyTick alone. The flag is cleared first, so a slot on
// isDirtyChanged still reads the previous lastSaved.
void EditorController::markSaved() {
    const bool wasDirty = m_isDirty;
    setIsDirty(false);
    m_lastSaved = QDateTime::currentDateTimeUtc();
    emit lastSavedChanged();
    if (wasDirty) {
        postDirtyStateChange();
    }
}

void EditorController::bumpCaretTick() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_caretTick = wrappingIncrement(m_caretTick);
            emit caretTickChanged();
        },
        Qt::QueuedConnection);
}

void EditorController::showElementTypeToast(ElementType type) {
    QMetaObject::invokeMethod(
        this,
        [this, type] {
            // Numbered inside the queued call, so ids follow the order in which toasts appear. The
            // fresh id also makes the value differ, which gets a repeated type past the setter's
            // equality check.
            m_elementTypeToastSeq = wrappingIncrement(m_elementTypeToastSeq);
            setElementTypeToast(ElementTypeToast{type, m_elementTypeToastSeq});
        },
        Qt::QueuedConnection);
}

void EditorController::requestUndo(bool redo) {
    if (!m_engine) {
        return;
    }
    QUndoStack* stack = m_engine->undoRecorder().stack();
    // With nothing to take back or redo, it stops here, so undoApplied is sent only after a step
    // was requested from the engine.
    if (redo ? !stack->canRedo() : !stack->canUndo()) {
        return;
    }
    if (redo) {
        m_engine->redo();
    } else {
        m_engine->undo();
    }
    emit undoApplied();
}

std::vector<ScriptElement> EditorController::currentElements() const {
    if (!m_engine) {
        return {};
    }
    return EditorBuffer::elements(m_engine->textStorage());
}

// Measures from the heading to the next scene heading or section, as a difference of page
// positions: a scene from 2.25 to 3.5 is 1.25 pages long.
std::optional<double> EditorController::sceneLengthPages(qint64 forSceneAt) const {
    if (forSceneAt < 0 || forSceneAt >= qint64(m_outline.size())) {
        return std::nullopt;
    }
    const OutlineEntry& start = m_outline[std::size_t(forSceneAt)];
    if (start.kind != OutlineEntry::Kind::sceneHeading) {
        return std::nullopt;
    }
    std::optional<double> endY;
    for (std::size_t i = std::size_t(forSceneAt) + 1; i < m_outline.size(); ++i) {
        const OutlineEntry& e = m_outline[i];
        // Rows of other kinds lie inside the scene and do not end it.
        if (e.kind == OutlineEntry::Kind::sceneHeading || e.kind == OutlineEntry::Kind::section) {
            endY = e.yPosition;
            break;
        }
    }
    if (!endY) {
        // The last scene runs to the document's end, which must lie below its heading; otherwise
        // it cannot be measured.
        if (m_documentEndY > start.yPosition) {
            endY = m_documentEndY;
        } else {
            return std::nullopt;
        }
    }
    const double endPage =
        Pagination::pagePosition(*endY, m_pageBreaks, ScreenplayLayout::contentHeightPoints);
    const double startPage = Pagination::pagePosition(start.yPosition, m_pageBreaks,
                                                      ScreenplayLayout::contentHeightPoints);
    double length = endPage - startPage;
    // Written as a negated comparison so that NaN is caught along with negative lengths; both
    // become 0 and return nothing below.
    if (!(length > 0)) {
        length = 0;
    }
    if (length < 0.05) {
        return std::nullopt;
    }
    return length;
}

std::optional<QString> EditorController::sceneLengthLabel(qint64 forSceneAt) const {
    const std::optional<double> length = sceneLengthPages(forSceneAt);
    if (!length) {
        return std::nullopt;
    }
    // In eighths of a page, with the whole pages in front ("3/8", "1", "1 2/8"): one way of
    // writing a length for every scene.
    const long long eighths = std::max(1LL, std::llround(*length * 8));
    // Rounding comes before the split, so a remainder of 8/8 cannot occur: 1.95 pages gives 16
    // eighths and "2", 1.25 gives 10 and "1 2/8". A length of 0.05 rounds to 0 and is raised to
    // "1/8".
    const long long pages = eighths / 8;
    const long long rest = eighths % 8;
    if (pages == 0) {
        return QString::number(rest) + QStringLiteral("/8");
    }
    if (rest == 0) {
        return QString::number(pages);
    }
    return QString::number(pages) + QLatin1Char(' ') + QString::number(rest) + QStringLiteral("/8");
}

// Uses the unrounded length, not the eighths shown in the label.
std::optional<QString> EditorController::sceneScreenTime(qint64 forSceneAt) const {
    const std::optional<double> length = sceneLengthPages(forSceneAt);
    if (!length) {
        return std::nullopt;
    }
    return ScreenTimeEstimate::format(ScreenTimeEstimate::seconds(*length));
}

// Based on the whole document's pages, not a sum over scenes, so scenes without a measurable
// length do not matter here.
QString EditorController::totalScreenTime() const {
    return ScreenTimeEstimate::format(ScreenTimeEstimate::seconds(m_documentPages));
}

}  // namespace vivevod
