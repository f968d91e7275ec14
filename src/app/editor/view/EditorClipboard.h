#pragma once

#include "editor/engine/TextAttributeKey.h"
#include "marks/AuthorshipClipboardPayload.h"

#include <QString>
#include <Qt>

#include <optional>

class QMimeData;

namespace vivevod {

class AttributedString;
class ChangeMarks;
class ChangeProposer;
class EditorEngine;
class EditorViewport;
class RepaintSink;
class TextViewDelegate;
struct EditorViewCollaborators;
struct ViewMarks;

// Where pasted or dropped text comes from, as far as its authorship goes.
struct PastedAuthorship {
    enum class Kind {
        payload,  // this application's record came with it, for exactly this text
        uniform,  // one authorship for every character (Paste as Me: the writer's own)
        foreign,  // no usable record: the text is not the writer's ("ai")
    };
    Kind kind = Kind::foreign;
    AuthorshipClipboardPayload payload;  // kind payload
    bool uniformAI = false;              // kind uniform: "ai" rather than the writer's own

    static PastedAuthorship fromPayload(AuthorshipClipboardPayload p) {
        return PastedAuthorship{Kind::payload, std::move(p), false};
    }
    static PastedAuthorship writersOwn() { return PastedAuthorship{Kind::uniform, {}, false}; }
    static PastedAuthorship foreign() { return PastedAuthorship{}; }
};

// The editor view's clipboard and drag and drop. Copied and dragged text travels as plain text
// plus the authorship record (AuthorshipClipboardPayload); pasted and dropped text regains its
// marks from the record, text from anywhere else is marked "ai", and Paste as Me inserts the text
// as the writer's own. Text that looks like a screenplay is read by the light Fountain reader
// and inserted as typed paragraphs; other text goes through the typing rules. Every paste and
// every drop (a move included) is one undo step; in revision mode the inserted text is marked as
// an addition of the document's generation within that step.
//
// A drag of the selection carries, besides the text and the record, a token naming this view and
// the dragged range: a drop back onto the same view whose token still matches the selection
// moves the text, every other drop copies it. The dragged text is never removed on behalf of
// another program, so dragging out of the view copies.
//
// GUI thread only.
class EditorClipboard {
  public:
    // The MIME type of the drag token.
    static constexpr char dragTokenType[] = "application/x-vivevod-editor-drag";

    EditorClipboard(EditorEngine& document, EditorViewport& viewport, RepaintSink& repaints,
                    ChangeProposer& changes, TextViewDelegate& delegate, ViewMarks& marks,
                    ChangeMarks& changeMarks, const EditorViewCollaborators& collaborators);

    void copy();
    void cut();
    void paste();
    void pasteAsMe();
    // Whether the clipboard holds plain text (even empty).
    static bool canPaste();

    // The provenance of `text` read with it from `mime`.
    static PastedAuthorship pastedAuthorship(const QMimeData* mime, const QString& text);
    // The paste core: inserts `text` over the selection as one undo step named `actionName`.
    void pasteText(const QString& text, const PastedAuthorship& authorship,
                   const QString& actionName);
    static bool looksLikeScreenplay(const QString& text);
    // Rewrites the authorship of `copy`, the inserted form of `pasted`.
    static void applyPastedAuthorship(const PastedAuthorship& authorship, AttributedString& copy,
                                      const QString& pasted);
    static void applyPayloadRuns(const AuthorshipClipboardPayload& payload, const QString& pasted,
                                 AttributedString& copy);

    // Text, record and drag token of the selection (null for an empty selection); the caller
    // owns it.
    QMimeData* mimeDataForSelection() const;
    // Starts dragging the selection.
    void startDrag();
    // A drop of `mime` at text position `at`; false when nothing was taken. `possible` are the
    // drag's actions (a move needs Qt::MoveAction).
    bool drop(const QMimeData* mime, qsizetype at, Qt::DropActions possible);
    // Inserts `text` at `at`, moving the text of `movingFrom` there when it is given; false for
    // a move onto or at the edge of the moved text.
    bool dropText(const QString& text, qsizetype at, const PastedAuthorship& authorship,
                  std::optional<TextRange> movingFrom);

  private:
    // The marks of every pasted character when they are alike (the authorship of a foreign or
    // uniform paste, or of a record without "ai" runs, and the revision addition in revision
    // mode); nothing when the record marks only some of the characters.
    std::optional<TextAttributes> uniformMarks(const PastedAuthorship& authorship) const;
    // The revision addition of the document's generation.
    TextAttributes revisionMarks() const;
    // Insert the text over `replacing`, with `marks` laid over it when given. pasteScreenplay()
    // is false when the text holds no paragraph (nothing was inserted); pasteTyped() is true
    // when the marks were laid.
    bool pasteScreenplay(const QString& text, TextRange replacing,
                         const std::optional<TextAttributes>& marks);
    bool pasteTyped(const QString& text, TextRange replacing,
                    const std::optional<TextAttributes>& marks);
    QByteArray dragToken(TextRange range) const;

    EditorEngine& m_document;
    EditorViewport& m_viewport;
    RepaintSink& m_repaints;
    ChangeProposer& m_changes;
    TextViewDelegate& m_delegate;
    ViewMarks& m_marks;
    ChangeMarks& m_changeMarks;
    const EditorViewCollaborators& m_collaborators;
    QString m_viewId;
};

}  // namespace vivevod
