#pragma once

#include "editor/engine/AttributedString.h"
#include "editor/engine/TextRange.h"
#include "model/ElementType.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

namespace vivevod {

class EditorEngine;

// The marker characters of one editor text: the visible Fountain force marker that a forced
// paragraph shows as its first character when its text alone would not read as its type, the
// ">" and "<" around a centred line's text, the caret "^" of a dual-dialogue cue and the "#…#"
// scene number of a heading. Marker characters carry TextAttributeKey::forceMarkerChar and the
// engine's marker colour; they are not element content. Every change of them, restyling a caret
// or scene number included, goes through the engine's replace operation, so that Undo puts back
// exactly what was.
//
// One piece (its source runs past 600 lines): the rules of the four kinds of marker meet on the
// same lines (a centred heading's closing mark after its scene number, a right-hand cue's "@"
// before its caret) and each rule reads where the others stand, so they are kept together.
//
// GUI thread only.
class ForceMarkers {
  public:
    explicit ForceMarkers(EditorEngine& engine) : m_engine(engine) {}

    // The force marker a forced line of `type` shows when it needs one: the Fountain marker of
    // its kind, a cue's "@" for a right-hand cue; nothing for the kinds without one.
    static std::optional<QChar> markerShownFor(ElementType type);
    // The scene number "#…#" that ends the text of a heading or transition (`marked`: the text
    // begins with its marker character), after some text of the line: a line that is nothing
    // but "#…#" has none. Any thread.
    static std::optional<TextRange> sceneNumber(QStringView text, bool marked);
    // The name of a cue's text: without the blanks and the "^" carets that end it. Any thread.
    static QStringView cueName(QStringView text);
    // Whether the paragraph at `at` needs a visible marker to keep `type`: its text without a
    // marker would be read as another type (a cue and its dual-dialogue form, or a
    // parenthetical and its dual form, read as each other), or, for action, a Fountain reader
    // would take it for another kind when text follows it.
    bool typeNeedsMarker(qsizetype at, ElementType type) const;
    // The same rule for a paragraph's text (without line feed and marker) after a paragraph of
    // `previousType` (the nearest earlier one that is not blank): the one rule for the markers
    // typed and for those of a loaded script (EditorBuffer::attributedString()). Any thread.
    static bool textNeedsMarker(const QString& text, std::optional<ElementType> previousType,
                                ElementType type);
    // Inserts or removes the marker of the paragraph at `at` to match its forced flag and
    // text. Centred paragraphs are left alone.
    void ensureForceMarker(qsizetype at);
    // The same for the first paragraph after the one holding `at` that is not blank: whether a
    // line needs its marker depends on the kind of the line before it, which may have changed.
    void ensureFollowingMarker(qsizetype at);
    // The same for every paragraph an edit from `from` to `to` reached and for the first one
    // after them that is not blank.
    void ensureForceMarkers(qsizetype from, qsizetype to);
    // Puts the ">" and "<" that a centred line shows (and needs to be read back as centred)
    // around the text of the paragraph at `at`, a leading force marker giving way to the ">";
    // with `centred` false, takes them away from a centred paragraph (a paragraph that is not
    // centred has none, whatever it begins with). Each change is an undoable replacement; the
    // caret stays with the text. An empty paragraph gets "><" with the caret between them.
    void setCentringMarkers(qsizetype at, bool centred);
    // Where the ">" and "<" around the text of the centred paragraph holding `at` stand, those
    // it has; none for a paragraph that is not centred.
    struct CentringMarks {
        std::optional<qsizetype> opening;
        std::optional<qsizetype> closing;
    };
    CentringMarks centringMarks(qsizetype at) const;
    // After an edit from `from` to `to` (in the edited text), keeps the markers of every
    // paragraph it reached where markers stand: its first character, the closing "<" of a
    // centred line, a heading's scene number and a right-hand cue's caret. A marker that text
    // typed or pasted before it, or a join of two lines, left inside a line's text goes (the
    // line's own marker, when it needs one, is its first character again), and so does a "<"
    // that ends a line no longer centred; a scene number that no longer ends a heading, or a
    // caret that no longer ends a right-hand cue, is text again; a centred line with text shows
    // both its marks.
    void settleMarkers(qsizetype from, qsizetype to);
    // Inserts `marker` at the paragraph start `at` ("Type"), moving the caret with the text.
    void insertForceMarker(const QString& marker, qsizetype at);
    // Deletes the marker at the start of the paragraph holding `at`, if any ("Force Type").
    void removeForceMarker(qsizetype at);
    // Gives every marker character in `in` the colour (attributes only; call inside an
    // editing transaction).
    void restyleForceMarkers(TextRange in, const std::optional<QColor>& color);
    // Brings every paragraph's marker in line with its attributes (one undo step, "Show
    // Fountain Markers") and recolours every marker for the show-markers setting.
    void applyFountainMarkerVisibility();
    // Gives the right-hand cue at `at` the caret a reopened script shows (its name, a blank and
    // a "^" in the marker style; the caret alone when it has no name), or styles a trailing "^"
    // that is no longer one back as text. A cue that ends in "^" becomes the right-hand cue.
    void ensureDualMarker(qsizetype at);
    // The same for every paragraph an edit from `from` to `to` reached; then the lines of the
    // speeches there stand in their cues' columns (ElementTyping::settleSpeechColumns()).
    void ensureDualMarkers(qsizetype from, qsizetype to);
    // Styles the scene number of the heading at `at` as marker characters and clears stale
    // marker styles elsewhere in it, the leading force marker excepted.
    void refreshSceneNumberMarkers(qsizetype at);

  private:
    // The kind of the nearest paragraph before `before` as the script is saved and read again
    // (EditorBuffer::attributedString() reads a marker's need after it): an empty blank line
    // is passed over, one that holds blanks is saved as action, a proposal's paragraph is no
    // part of the script.
    std::optional<ElementType> previousSavedType(qsizetype before) const;
    // Calls `each` with the start of every paragraph from the one holding `from` to the one
    // holding `to`, `to` moving with what `each` inserts or deletes.
    void forEachParagraph(qsizetype from, qsizetype to, const std::function<void(qsizetype)>& each);
    // settleMarkers() for the one paragraph that starts at `start`.
    void settleParagraph(qsizetype start);
    // Replaces the paragraph `paragraph` with `restyled` (the same characters, other marker
    // styles) as a step of the open undo group, keeping the selection.
    void restyleParagraph(TextRange paragraph, const AttributedString& restyled);
    // The name of the edit whose markers are being tidied up.
    QString tidyingName() const;

    EditorEngine& m_engine;
};

}  // namespace vivevod
