#pragma once

#include "editor/engine/AuthorshipStats.h"
#include "editor/engine/OutlineEntry.h"
#include "editor/engine/OutlineNode.h"
#include "editor/engine/PageBreak.h"
#include "editor/engine/RevisionGeneration.h"
#include "model/CharacterInfo.h"
#include "model/ElementType.h"
#include "model/ScriptElement.h"
#include "model/ScriptMetadata.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vivevod {

class EditorEngine;

using CharacterDataMap = std::map<QString, CharacterInfo>;

// The editing model of one document window. It holds no text: the window's screenplay document
// (the editor engine its session owns) publishes page, outline and count information into it,
// and the rest of the window reads and observes its properties. It owns the document's dirty
// state, and carries the navigators' requests to bring a place into sight to whichever editor
// views show the document (none without a view).
//
// Every property notifies only when its value changes. Lives on the GUI thread; the deferred
// operations (markDirty(), bumpCaretTick(), showElementTypeToast()) are queued on the
// controller's thread and do nothing once the controller is gone.
class EditorController : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 pageCount READ pageCount WRITE setPageCount NOTIFY pageCountChanged)
    Q_PROPERTY(qint64 currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(std::vector<vivevod::PageBreak> pageBreaks READ pageBreaks WRITE setPageBreaks NOTIFY
                   pageBreaksChanged)
    Q_PROPERTY(std::vector<vivevod::OutlineEntry> outline READ outline WRITE setOutline NOTIFY
                   outlineChanged)
    Q_PROPERTY(std::vector<vivevod::OutlineNode> outlineTree READ outlineTree WRITE setOutlineTree
                   NOTIFY outlineTreeChanged)
    Q_PROPERTY(std::optional<qint64> currentOutlineIndex READ currentOutlineIndex WRITE
                   setCurrentOutlineIndex NOTIFY currentOutlineIndexChanged)
    Q_PROPERTY(std::optional<vivevod::ScriptMetadata> scriptMetadata READ scriptMetadata WRITE
                   setScriptMetadata NOTIFY scriptMetadataChanged)
    Q_PROPERTY(vivevod::CharacterDataMap characterData READ characterData WRITE setCharacterData
                   NOTIFY characterDataChanged)
    Q_PROPERTY(QString logline READ logline WRITE setLogline NOTIFY loglineChanged)
    Q_PROPERTY(QString scratchpad READ scratchpad WRITE setScratchpad NOTIFY scratchpadChanged)
    Q_PROPERTY(bool revisionEnabled READ revisionEnabled WRITE setRevisionEnabled NOTIFY
                   revisionEnabledChanged)
    Q_PROPERTY(vivevod::RevisionGeneration currentRevisionGeneration READ currentRevisionGeneration
                   WRITE setCurrentRevisionGeneration NOTIFY currentRevisionGenerationChanged)
    Q_PROPERTY(qint64 sceneCount READ sceneCount WRITE setSceneCount NOTIFY sceneCountChanged)
    Q_PROPERTY(qint64 characterCount READ characterCount WRITE setCharacterCount NOTIFY
                   characterCountChanged)
    Q_PROPERTY(vivevod::AuthorshipStats authorshipStats READ authorshipStats WRITE
                   setAuthorshipStats NOTIFY authorshipStatsChanged)
    Q_PROPERTY(
        double documentPages READ documentPages WRITE setDocumentPages NOTIFY documentPagesChanged)
    Q_PROPERTY(
        double documentEndY READ documentEndY WRITE setDocumentEndY NOTIFY documentEndYChanged)
    Q_PROPERTY(qint64 wordCount READ wordCount WRITE setWordCount NOTIFY wordCountChanged)
    Q_PROPERTY(qint64 dirtyTick READ dirtyTick NOTIFY dirtyTickChanged)
    Q_PROPERTY(qint64 caretTick READ caretTick NOTIFY caretTickChanged)
    Q_PROPERTY(std::optional<vivevod::EditorController::ElementTypeToast> elementTypeToast READ
                   elementTypeToast WRITE setElementTypeToast NOTIFY elementTypeToastChanged)
    Q_PROPERTY(std::optional<QDateTime> lastSaved READ lastSaved NOTIFY lastSavedChanged)
    Q_PROPERTY(bool isDirty READ isDirty WRITE setIsDirty NOTIFY isDirtyChanged)
    Q_PROPERTY(QString totalScreenTime READ totalScreenTime NOTIFY documentPagesChanged)

  public:
    // The element-type notice to show now; `id` numbers the toasts of one controller from 1,
    // so that showing the same type twice is still a change.
    struct ElementTypeToast {
        ElementType type = ElementType::action;
        qint64 id = 0;
        friend bool operator==(const ElementTypeToast&, const ElementTypeToast&) = default;
    };

    // `lastUsedRevisionLevel` is the revision level the writer used last (the user default
    // "vivevod.revision.lastUsedLevel"); the current generation starts at its palette entry.
    explicit EditorController(std::optional<std::int64_t> lastUsedRevisionLevel = std::nullopt,
                              QObject* parent = nullptr);
    ~EditorController() override;

    // The screenplay document of this window (held weakly).
    EditorEngine* engine() const;
    void setEngine(EditorEngine* engine);

    qint64 pageCount() const { return m_pageCount; }
    void setPageCount(qint64 value);
    qint64 currentPage() const { return m_currentPage; }
    void setCurrentPage(qint64 value);
    const std::vector<PageBreak>& pageBreaks() const { return m_pageBreaks; }
    void setPageBreaks(const std::vector<PageBreak>& value);
    const std::vector<OutlineEntry>& outline() const { return m_outline; }
    void setOutline(const std::vector<OutlineEntry>& value);
    const std::vector<OutlineNode>& outlineTree() const { return m_outlineTree; }
    void setOutlineTree(const std::vector<OutlineNode>& value);
    std::optional<qint64> currentOutlineIndex() const { return m_currentOutlineIndex; }
    void setCurrentOutlineIndex(std::optional<qint64> value);
    const std::optional<ScriptMetadata>& scriptMetadata() const { return m_scriptMetadata; }
    void setScriptMetadata(const std::optional<ScriptMetadata>& value);
    const CharacterDataMap& characterData() const { return m_characterData; }
    void setCharacterData(const CharacterDataMap& value);
    QString logline() const { return m_logline; }
    void setLogline(const QString& value);
    QString scratchpad() const { return m_scratchpad; }
    void setScratchpad(const QString& value);
    bool revisionEnabled() const { return m_revisionEnabled; }
    void setRevisionEnabled(bool value);
    RevisionGeneration currentRevisionGeneration() const { return m_currentRevisionGeneration; }
    void setCurrentRevisionGeneration(const RevisionGeneration& value);
    qint64 sceneCount() const { return m_sceneCount; }
    void setSceneCount(qint64 value);
    qint64 characterCount() const { return m_characterCount; }
    void setCharacterCount(qint64 value);
    AuthorshipStats authorshipStats() const { return m_authorshipStats; }
    void setAuthorshipStats(const AuthorshipStats& value);
    double documentPages() const { return m_documentPages; }
    void setDocumentPages(double value);
    double documentEndY() const { return m_documentEndY; }
    void setDocumentEndY(double value);
    qint64 wordCount() const { return m_wordCount; }
    void setWordCount(qint64 value);
    qint64 dirtyTick() const { return m_dirtyTick; }
    qint64 caretTick() const { return m_caretTick; }
    std::optional<ElementTypeToast> elementTypeToast() const { return m_elementTypeToast; }
    void setElementTypeToast(const std::optional<ElementTypeToast>& value);
    std::optional<QDateTime> lastSaved() const { return m_lastSaved; }
    bool isDirty() const { return m_isDirty; }
    // Changes the flag only, without the tick or the notification (used while loading).
    void setIsDirty(bool value);

    // Records that the document changed, on a later turn of the event loop: dirty, tick + 1,
    // and EditorSignals' dirtyStateDidChange when the document was clean.
    void markDirty();
    // Records a save at once: clean, lastSaved = now, dirtyStateDidChange when it was dirty.
    void markSaved();
    // Queues one increment of caretTick.
    void bumpCaretTick();
    // Queues the element-type toast for `type` with the next sequence number.
    void showElementTypeToast(ElementType type);

    // The navigators' requests to the views of the document (nothing happens without one): a
    // jump to the paragraph at `location`, put near the top and recorded in the view's history;
    // the paragraph at `location` brought into sight, with the keyboard focus when `focus`; the
    // next (or previous) cue of the character `cue`.
    void requestJump(qsizetype location) { emit jumpRequested(location); }
    void requestReveal(qsizetype location, bool focus) { emit revealRequested(location, focus); }
    void requestCueReveal(const QString& cue, bool forward) {
        emit cueRevealRequested(cue, forward);
    }
    // Undo (or redo, when `redo`) of the document's last step, asked from outside the editor (the
    // beat board): the document takes it back, then every view refreshes what it restored.
    void requestUndo(bool redo);

    // The script's elements from the engine's text; empty without an engine.
    std::vector<ScriptElement> currentElements() const;

    // Length in pages of the scene whose heading is the outline row at `index`; nothing for an
    // index outside the outline, a row that is not a scene heading, an unmeasurable last scene
    // or a length under 0.05 page.
    std::optional<double> sceneLengthPages(qint64 forSceneAt) const;
    // That length in eighths of a page, whole pages in front: "3/8", "1", "1 2/8".
    std::optional<QString> sceneLengthLabel(qint64 forSceneAt) const;
    std::optional<QString> sceneScreenTime(qint64 forSceneAt) const;
    QString totalScreenTime() const;

  signals:
    void pageCountChanged();
    void currentPageChanged();
    void pageBreaksChanged();
    void outlineChanged();
    void outlineTreeChanged();
    void currentOutlineIndexChanged();
    void scriptMetadataChanged();
    void characterDataChanged();
    void loglineChanged();
    void scratchpadChanged();
    void revisionEnabledChanged();
    void currentRevisionGenerationChanged();
    void sceneCountChanged();
    void characterCountChanged();
    void authorshipStatsChanged();
    void documentPagesChanged();
    void documentEndYChanged();
    void wordCountChanged();
    void dirtyTickChanged();
    void caretTickChanged();
    void elementTypeToastChanged();
    void lastSavedChanged();
    void isDirtyChanged();
    void jumpRequested(qsizetype location);
    void revealRequested(qsizetype location, bool focus);
    void cueRevealRequested(const QString& cue, bool forward);
    void undoApplied();

  private:
    void postDirtyStateChange();

    QPointer<EditorEngine> m_engine;
    qint64 m_pageCount = 1;
    qint64 m_currentPage = 1;
    std::vector<PageBreak> m_pageBreaks;
    std::vector<OutlineEntry> m_outline;
    std::vector<OutlineNode> m_outlineTree;
    std::optional<qint64> m_currentOutlineIndex;
    std::optional<ScriptMetadata> m_scriptMetadata;
    CharacterDataMap m_characterData;
    QString m_logline;
    QString m_scratchpad;
    bool m_revisionEnabled = false;
    RevisionGeneration m_currentRevisionGeneration;
    qint64 m_sceneCount = 0;
    qint64 m_characterCount = 0;
    AuthorshipStats m_authorshipStats;
    double m_documentPages = 0;
    double m_documentEndY = 0;
    qint64 m_wordCount = 0;
    qint64 m_dirtyTick = 0;
    qint64 m_caretTick = 0;
    std::optional<ElementTypeToast> m_elementTypeToast;
    qint64 m_elementTypeToastSeq = 0;
    std::optional<QDateTime> m_lastSaved;
    bool m_isDirty = false;
};

}  // namespace vivevod
