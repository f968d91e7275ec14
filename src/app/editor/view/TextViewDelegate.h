#pragma once

#include "editor/engine/InputAction.h"
#include "editor/engine/InputContext.h"
#include "editor/engine/RevisionGeneration.h"
#include "editor/engine/TextRange.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace vivevod {

class ChangeMarks;
class EditorEngine;
class EditorOverlays;
class PerfRecorder;
class RepaintSink;
struct EditorViewCollaborators;
struct EditorViewSettings;

// The change vetting and selection-change effects of one editor view. Every change proposed for
// the view's text arrives at shouldChangeTextIn(): it is turned into an input action by the
// input rules and carried out by the engine, or, in revision mode, marked for deletion; the
// proposal itself is never applied. Revision mode is that of the view's own controller.
//
// GUI thread only; the word count is taken off it and handed back while the view exists.
class TextViewDelegate : public QObject {
    Q_OBJECT

  public:
    // `view` is the view whose proposals this delegate decides; the parts are that view's.
    TextViewDelegate(const QObject& view, EditorEngine& document, RepaintSink& repaints,
                     const EditorViewSettings& settings,
                     const EditorViewCollaborators& collaborators, PerfRecorder* perf,
                     ChangeMarks& changeMarks, EditorOverlays& overlays);

    // The vetting: true only when `textView` is not this delegate's view (the change then goes
    // ahead untouched); for the own view the change is decided and executed here, and the answer
    // is false. An absent replacement counts as the empty text.
    bool shouldChangeTextIn(const QObject* textView, TextRange range,
                            const std::optional<QString>& replacement);
    // Where `replacement`, typed at the empty `range` (the caret), lands when the caret stands
    // next to a marker: Return right after a leading marker splits in front of it; Return at the
    // end of a centred line's text, before its "<", ends the line after the "<", so that the line
    // keeps its marks and its centring and the next one starts clean; anything else typed before
    // a line's leading marker (a force marker, a centred line's ">") or after a centred line's
    // "<" (where Home, End, an arrow or a click leave the caret) goes into its text, where it is
    // then stamped in revision mode. (Whatever else puts text before a marker, the engine keeps
    // the markers where they stand: ForceMarkers::settleMarkers().)
    qsizetype landing(const QString& replacement, TextRange range,
                      const InputContext& context) const;
    InputAction decideInputAction(const QString& replacement, const InputContext& context,
                                  TextRange range) const;
    bool isCurrentGenerationAddition(TextRange range) const;
    void markForDeletion(TextRange range);
    // Stamps the `length` units the writer's edit put in at `at` as additions of the current
    // generation (revision mode only).
    void stampRevisionAddition(qsizetype length, qsizetype at);
    // After an edit that put `inserted` units in at `location`: the revision stamp, the change
    // marks and the word count.
    void applyDeferredChangeEffects(qsizetype inserted, qsizetype location);
    void scheduleWordCountRefresh();
    void textViewDidChangeSelection();
    void refreshFocusModeForSelection();

    // Revision mode of the view's own document: on only with a controller that has it on.
    bool revisionEnabled() const;
    RevisionGeneration revisionGeneration() const;

    // Words of `text`: the non-empty pieces between whitespace characters.
    static qint64 countWords(const QString& text);

  private:
    const QObject& m_view;
    EditorEngine& m_document;
    RepaintSink& m_repaints;
    const EditorViewSettings& m_settings;
    const EditorViewCollaborators& m_collaborators;
    PerfRecorder* m_perf;
    ChangeMarks& m_changeMarks;
    EditorOverlays& m_overlays;
    QTimer m_wordCountTimer;
    quint64 m_wordCountGeneration = 0;
    bool m_selectionPublishQueued = false;
};

}  // namespace vivevod
