#pragma once

#include "assistant/PendingScriptEdits.h"
#include "editor/engine/TextRange.h"
#include "editor/view/EditorViewParts.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <vector>

class QToolButton;

namespace vivevod {

class DocumentAssistant;

// The Reject and Accept buttons of one proposal, in a small capsule beside its first line. Each
// acts on the proposal of its own document.
class ProposalCapsule : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* overlayName = "VivevodPendingEditButtonsOverlay";

    ProposalCapsule(DocumentAssistant& assistant, const QUuid& id, QWidget* parent);

    const QUuid& proposalID() const { return m_id; }
    QToolButton* rejectButton() const { return m_reject; }
    QToolButton* acceptButton() const { return m_accept; }
    void applyTheme();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<DocumentAssistant> m_assistant;
    QUuid m_id;
    QToolButton* m_reject = nullptr;
    QToolButton* m_accept = nullptr;
};

// Shows a document's proposals in one editor view: old paragraphs struck through in red on a
// faint red ground, proposed paragraphs on a faint green ground, and a capsule with Reject and
// Accept beside the first paragraph of each pending proposal, 12 points in from the page
// column's right edge. Every pass rebuilds all of it from the pending list and the marks in the
// text; passes follow the pending list, edits of the text, scrolling, zoom and theme changes.
// Nothing of it reaches the text, the undo history or the saved file.
//
// GUI thread only.
class ProposalDecorations : public QObject {
    Q_OBJECT
  public:
    struct Paint {
        std::vector<TextRange> old;
        std::vector<TextRange> proposed;
    };

    ProposalDecorations(const EditorViewParts& view, DocumentAssistant& assistant);
    ~ProposalDecorations() override;

    // The paragraphs to colour for the pending proposals (one walk over the text).
    const Paint& paint() const { return m_paint; }
    // The capsules of the last pass, in pending order.
    std::vector<ProposalCapsule*> capsules() const;
    // Runs the pass now.
    void refresh();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Layer;
    void scheduleRefresh();
    void place();

    EditorViewParts m_view;
    QPointer<DocumentAssistant> m_assistant;
    QPointer<QWidget> m_layer;
    Paint m_paint;
    // Per capsule: the paragraph it sits beside.
    std::vector<std::pair<QPointer<ProposalCapsule>, TextRange>> m_capsules;
    bool m_scheduled = false;
};

}  // namespace vivevod
