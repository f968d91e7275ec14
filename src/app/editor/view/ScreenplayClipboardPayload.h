#pragma once

#include "editor/engine/AttributedString.h"
#include "editor/engine/TextRange.h"
#include "json/JsonRecord.h"
#include "model/ScriptElement.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vivevod {

// What the lines of text copied or dragged out of the editor are: each line's element as a save
// writes it (kind, forcing, centring, a section's level, the text with its emphasis as markup and
// without its markers), so that a paste within the application, in this window or another, gives
// back the script that was copied where the plain text alone would turn a line's markers into
// text. It travels beside the plain text under its own MIME type, as one compact JSON document
// with its keys sorted:
//   {"elements":[{"content":"BACKSTAGE","forced":true,"type":"sceneHeading"},
//                {"content":"Dust.","type":"action"}],"length":16,"opensInside":false}
// "length" is the UTF-16 length of the plain text beside it; "elements" holds one element per
// line of that text, in the element form of the project file with "type", "content", "level",
// "isCentered" and "forced" only (the empty piece after a final line feed has none);
// "opensInside" says that the first line is a piece from inside a line's text, which a paste
// takes as text of the line it lands in; its element has the kind of the whole line it is from.
//
// The record comes from outside (any program may put one there): read() keeps it only when it
// is well formed, within its bounds and describes the plain text it came with, that is when its
// lines are the plain text's lines and each shows the same letters and digits as its line (the
// markers, blanks and case aside); anything else reads as no record, and the paste takes the
// plain text.
//
// A plain value; any thread.
struct ScreenplayClipboardPayload {
    static constexpr char mimeType[] = "application/x-com.vivevod.editor.elements";

    std::int64_t length = 0;
    bool opensInside = false;
    std::vector<ScriptElement> elements;
    // Within this process only (never written): each line the copy held whole, from its start
    // to its end, as the editor showed it (its lone marker, its blanks, its caret), one entry per
    // element; a paste that lands such a line whole gives it back as it was.
    std::vector<std::optional<AttributedString>> shownLines;
    // Within this process only: the copy's first line reached the end of its line.
    bool copiedToLineEnd = false;
    // Within this process only: for a copy that ends in a line break, the line that followed
    // it, its text as shown and its kind, forcing and centring.
    std::optional<ScriptElement> followingLine;
    // Within this process only: the copy began at its first line's start (marks and all).
    bool copiedFromLineStart = true;

    static constexpr auto jsonFields() {
        return json::fields(json::field("elements", &ScreenplayClipboardPayload::elements),
                            json::field("length", &ScreenplayClipboardPayload::length),
                            json::field("opensInside", &ScreenplayClipboardPayload::opensInside));
    }

    // The record of `selection` in `text` (the editor's text); none when a line of it is not
    // one the save writes (a proposal the writer has not decided).
    static std::optional<ScreenplayClipboardPayload> collect(const AttributedText& text,
                                                             TextRange selection);
    QByteArray encode() const;
    // Whether two lines show the same letters, digits and signs, their markers, marks, blanks
    // and case aside.
    static bool sameSigns(QStringView a, QStringView b);
    // The record in `data` when it describes `plainText` (see above).
    static std::optional<ScreenplayClipboardPayload> read(const QByteArray& data,
                                                          const QString& plainText);
    friend bool operator==(const ScreenplayClipboardPayload&,
                           const ScreenplayClipboardPayload&) = default;
};

}  // namespace vivevod
