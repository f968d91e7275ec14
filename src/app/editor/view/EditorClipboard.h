#pragma once

#include "editor/engine/TextAttributeKey.h"
#include "editor/view/ScreenplayClipboardPayload.h"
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
// plus two records of the editor's own: the authorship record (AuthorshipClipboardPayload) and
// the elements of its lines (ScreenplayClipboardPayload). Pasted and dropped text regains its
// marks from the first, text from anywhere else is marked "ai", and Paste as Me inserts the text
// as the writer's own. Text that comes with the elements of its lines is inserted as those
// lines, kinds, forcing, centring and levels included, in this window or another; text from
// elsewhere that looks like a screenplay, or a single line led by a Fountain force marker that
// takes a whole line, is read by the light Fountain reader and inserted as its paragraphs; other
// text goes through the typing rules. Inserted lines keep their kinds where they make whole
// lines; the first one, landing inside a line's text (or a piece copied from inside one), is
// text of that line (a copied line break after it gives the text before it the kind of the line
// it ended), and the last one takes the rest of the line it lands in; a first line copied
// with the force marker or the ">" that opened its line gives the line it lands at the start of
// its kind or its centring back, and whole lines pasted at the start of a line's text with
// nothing selected go above it, the line keeping its marks. The editor's own lines keep the
// kinds they came with: the paste does not read them again. Every paste and
// every drop (a move included) is one undo step; in revision mode the inserted text is marked as
// an addition of the document's generation within that step.
//
// One piece, over 600 lines: copy, cut, paste, Paste as Me, drag and drop share the paste core,
// the reading of the records and the rules of where pasted lines land.
//
// A drag of the selection carries, besides the text and the records, a token naming this view and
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
    // The elements of the lines of `text` read with it from `mime`, when they describe it.
    static std::optional<ScreenplayClipboardPayload> pastedLines(const QMimeData* mime,
                                                                 const QString& text);
    // The paste core: inserts `text` over the selection as one undo step named `actionName`,
    // as the lines `lines` describes when given.
    void pasteText(const QString& text, const PastedAuthorship& authorship,
                   const QString& actionName,
                   const std::optional<ScreenplayClipboardPayload>& lines = std::nullopt);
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
                  std::optional<TextRange> movingFrom,
                  const std::optional<ScreenplayClipboardPayload>& lines = std::nullopt);

  private:
    // The marks of every pasted character when they are alike (the authorship of a foreign or
    // uniform paste, or of a record without "ai" runs, and the revision addition in revision
    // mode); nothing when the record marks only some of the characters.
    std::optional<TextAttributes> uniformMarks(const PastedAuthorship& authorship) const;
    // The revision addition of the document's generation.
    TextAttributes revisionMarks() const;
    // Insert the text over `replacing`, with `marks` laid over it when given. The first three
    // give the range they replaced (which may reach past `replacing` over the markers of a line
    // the paste takes whole), nothing when they inserted nothing; pasteTyped() is true when the
    // marks were laid.
    std::optional<TextRange> pasteScreenplay(const QString& text, TextRange replacing,
                                             const std::optional<TextAttributes>& marks);
    // A single line led by a force marker, pasted where it makes a whole line, read as Fountain
    // reads it; nothing for any other text or place.
    std::optional<TextRange> pasteMarkedLine(const QString& text, TextRange replacing,
                                             const std::optional<TextAttributes>& marks);
    // Inserts `elements` over `replacing` as lines (see the class comment): `opensInside`, the
    // first is a piece of a line's text; `endsWithLineBreak`, a line feed follows the last;
    // `copiedFirstLine`, the plain text of the first line as the editor copied it (with the
    // marker when the copy took it), and `copiedLastLine`, that of its last line, for the
    // editor's own copy only; `ownCopy`, that copy's record with what this process kept of it
    // (ScreenplayClipboardPayload's in-process part), none for other text.
    std::optional<TextRange> pasteElements(const std::vector<ScriptElement>& elements,
                                           bool opensInside, bool endsWithLineBreak,
                                           TextRange replacing,
                                           const std::optional<TextAttributes>& marks,
                                           const std::optional<QString>& copiedFirstLine = {},
                                           const std::optional<QString>& copiedLastLine = {},
                                           const ScreenplayClipboardPayload* ownCopy = nullptr);
    bool pasteTyped(const QString& text, TextRange replacing,
                    const std::optional<TextAttributes>& marks);
    QByteArray dragToken(TextRange range) const;
    // Text, authorship record and elements of `selection`, without the drag token.
    QMimeData* mimeDataFor(TextRange selection) const;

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
