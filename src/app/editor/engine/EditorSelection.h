#pragma once

#include "editor/engine/TextAttributeKey.h"
#include "editor/engine/TextRange.h"

#include <QObject>

#include <optional>

namespace vivevod {

// The input state of one view of a screenplay document: its selection (the caret when empty),
// the attributes that text typed in an empty paragraph takes, and the attributes of an element
// type chosen for the empty last paragraph before anything is typed there. Each editor view
// keeps its own, so several views of one document select and type independently; the document
// keeps one more for work done without a view.
//
// The document edits through one of them at a time (DocumentSelection, the active one)
// and sets its range under its own rules. The others stay on their characters as the text
// changes around them.
//
// GUI thread only.
class EditorSelection : public QObject {
    Q_OBJECT

  public:
    explicit EditorSelection(QObject* parent = nullptr) : QObject(parent) {}

    TextRange range() const { return m_range; }
    const TextAttributes& typingAttributes() const { return m_typing; }
    void setTypingAttributes(const TextAttributes& attributes) { m_typing = attributes; }
    const std::optional<TextAttributes>& pendingEmptyParagraphAttrs() const { return m_pending; }
    // Puts back attributes captured before (the undo of a type chosen for the empty last
    // paragraph).
    void setPendingEmptyParagraphAttrs(const std::optional<TextAttributes>& attributes) {
        m_pending = attributes;
    }
    // What text typed in an empty paragraph takes: the pending attributes, else the typing ones.
    const TextAttributes& emptyParagraphAttributes() const {
        return m_pending ? *m_pending : m_typing;
    }

    // Takes over the range and attributes of `other` (a view taking over where another left).
    void assign(const EditorSelection& other);
    // Keeps the range on its characters across the replacement of `location` ... + `oldLength`
    // by `newLength` characters: an end after the replaced characters moves with them, an end
    // inside them goes to their start. Reports changed() when the range moved.
    void followReplacement(qsizetype location, qsizetype oldLength, qsizetype newLength);

  signals:
    // The range changed.
    void changed();

  private:
    friend class DocumentSelection;
    // The document sets the range under its own rules (clamping, the end of typing runs) and
    // reports the change itself once its typing attributes follow.
    void setRange(TextRange range) { m_range = range; }

    TextRange m_range;
    TextAttributes m_typing;
    std::optional<TextAttributes> m_pending;
};

}  // namespace vivevod
