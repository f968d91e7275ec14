#pragma once

#include "editor/engine/InputAction.h"
#include "editor/engine/InputContext.h"
#include "editor/engine/RevisionGeneration.h"
#include "editor/engine/TextRange.h"

#include <QObject>
#include <QTimer>

#include <optional>

namespace vivevod {

class EditorCanvas;

// The change vetting and selection-change effects of one editor view. Every change proposed for
// the view's text arrives at shouldChangeTextIn(): it is turned into an input action by the
// input rules and carried out by the engine, or, in revision mode, marked for deletion; the
// proposal itself is never applied. Revision mode is that of the view's own controller.
//
// GUI thread only; the word count is taken off it and handed back while the view exists.
class TextViewDelegate : public QObject {
    Q_OBJECT

  public:
    explicit TextViewDelegate(EditorCanvas& view);

    // The vetting: true only when `textView` is not this delegate's view (the change then goes
    // ahead untouched); for the own view the change is decided and executed here, and the answer
    // is false. An absent replacement counts as the empty text.
    bool shouldChangeTextIn(const QObject* textView, TextRange range,
                            const std::optional<QString>& replacement);
    InputAction decideInputAction(const QString& replacement, const InputContext& context,
                                  TextRange range) const;
    bool isCurrentGenerationAddition(TextRange range) const;
    void markForDeletion(TextRange range);
    void stampRevisionAddition(const QString& replacement, qsizetype at);
    void applyDeferredChangeEffects(const QString& replacement, qsizetype location);
    void scheduleWordCountRefresh();
    void textViewDidChangeSelection();
    void refreshFocusModeForSelection();

    // Revision mode of the view's own document: on only with a controller that has it on.
    bool revisionEnabled() const;
    RevisionGeneration revisionGeneration() const;

    // Words of `text`: the non-empty pieces between whitespace characters.
    static qint64 countWords(const QString& text);

  private:
    EditorCanvas& m_view;
    QTimer m_wordCountTimer;
    quint64 m_wordCountGeneration = 0;
    bool m_selectionPublishQueued = false;
};

}  // namespace vivevod
