#pragma once

#include "editor/engine/AttributedString.h"
#include "editor/engine/EditorStyleSource.h"
#include "model/AuthorshipRanges.h"
#include "model/RevisionRanges.h"
#include "model/ScriptElement.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vivevod {

class TextStorage;

// The editor's text representation of a screenplay: one paragraph per element, typed by the
// element attributes on every one of its code units (line feed included), with inline emphasis
// shown as fonts and underline, notes flagged, and revision and authorship marks as runs.
// Converts element lists to attributed text and back. Stateless.
//
// Revision marks keep their type: ranges of a type other than addition are recorded, besides
// under the generation key ("2"), under a type key "<generation>:<type raw value>" ("2:1"),
// which readers that expect decimal generation keys skip. Reading applies the generation keys
// as additions and then the type keys over them.
//
// One piece (its source runs past 600 lines): the two directions of the conversion must stay
// each other's inverse, the markup a line shows (markers, carets, outline marks) added on one
// side and read off on the other, so they are kept side by side.
struct EditorBuffer {
    EditorBuffer() = delete;

    // Elements to attributed text; every paragraph, the last included, ends with "\n".
    static AttributedString attributedString(const std::vector<ScriptElement>& from,
                                             const EditorStyleSource* style = nullptr);
    // Attributed text to elements: one per paragraph that is not a proposal paragraph, with
    // the dual-dialogue pairs marked.
    static std::vector<ScriptElement> elements(const AttributedText& from);
    // The same for the editor's document, reading again only the paragraphs edited since the
    // last call (the others' elements are kept on their blocks).
    static std::vector<ScriptElement> elements(const TextStorage& from);

    // The element attributes of one element.
    static TextAttributes attributes(const ScriptElement& element,
                                     const EditorStyleSource* style = nullptr);

    // Adds revision runs for the applicable entries of `revisions`.
    static void applyRevisions(const RevisionRanges& revisions, AttributedString& to);
    // Refreshes the note spans ("[[...]]") of `text`.
    static void applyNoteAttributes(AttributedString& text);
    // The revision runs of `range` relative to `offsetOrigin`, or nothing.
    static std::optional<RevisionRanges> extractRevisionRanges(TextRange in, qsizetype offsetOrigin,
                                                               const AttributedText& from);

    // Authorship marks: "ai" (and the legacy "pasted") ranges become `authorship` = "ai" runs.
    static void applyAuthorship(const AuthorshipRanges& authorship, AttributedString& to);
    static std::optional<AuthorshipRanges> extractAuthorshipRanges(TextRange in,
                                                                   qsizetype offsetOrigin,
                                                                   const AttributedText& from);

    // The "#" marks that open a section paragraph the writer typed ("## Act Two"), or the "=" of a
    // synopsis, with the blanks around them: markup, not text. Only a paragraph whose kind was
    // read from them (TextAttributeKey::typedOutlineMarks in `paragraphStart`, the attributes of
    // its first character) has them, and a section that has neither a level nor a forced kind,
    // as when it is opened; `text` is its text after any force marker.
    struct OutlineMarks {
        qsizetype length = 0;               // where the text after the marks starts
        std::optional<std::int64_t> level;  // a section's: the number of "#"
    };
    static OutlineMarks outlineMarks(const TextAttributes& paragraphStart, QStringView text);

    // Where the content of the paragraph that starts at `start` lies, what elements() saves as
    // its element's content: after a leading marker character and the outline marks, before a
    // centred line's closing mark or the caret that ends a right-hand cue and the line feed.
    static TextRange contentRange(const AttributedText& from, qsizetype start);

    // The key under which ranges of a non-addition revision type are recorded.
    static QString revisionTypeKey(std::int64_t generation, std::int64_t type);
};

}  // namespace vivevod
