#pragma once

#include <QString>

// The rules that turn the text of a character cue into a name, side by side. They are four on
// purpose: each consumer of cue names has its own rule, and they answer differently for some
// cues (the cue name tests hold a table of where and why). All are pure, never fail, may give
// the empty text (a cue that names nobody) and are safe to call from any thread.
//
// | rule                | used by                                   | differs from canonical by |
// |---------------------|-------------------------------------------|---------------------------|
// | canonicalCueName    | segmentation, sides, cue scripts, aliases | (the reference)           |
// | resolverCueName     | CharacterResolver, the script index       | cleans first: every "^" is a
// space, "*" and "_" trimmed at the ends; composed (NFC) | | editorCueName       | the editor's
// digests, colours, completion  | one loop each: a "^" before an extension stays; cuts at the last
// "(" even inside a nested one; trims only spaces and tabs inside | | highlightCueName    |
// production highlight, style check         | as editorCueName, but trims every blank (no-break
// spaces too) |
namespace vivevod {

// The text a cue is named from, by every rule below and for every reader: the cue paragraph's
// text without its force marker (the "@" that makes a paragraph a cue whatever it holds) when
// `startsWithForceMarker` says its first character is one, trimmed of white space and line
// breaks. An element's content holds no marker (a forced cue keeps its "@" as the `forced` flag),
// so its readers pass false; the editor's text, its pages and its print hold the marker as a
// flagged first character, and their readers pass that flag. "@" alone names nobody.
QString cueNameText(QStringView paragraphText, bool startsWithForceMarker);

// The canonical character name of a cue: white space and line breaks trimmed; then passes
// until one changes nothing, each dropping trailing "^" characters (blanks trimmed after each)
// and then one trailing parenthetical extension with the white space around it ("BOB (O.S.)
// (CONT'D)" loses both, one per pass); finally upper-cased with the locale-independent Unicode
// mapping.
QString canonicalCueName(const QString& cue);

// The character resolver's normalised cue name: every "^" becomes a space, white space and
// line breaks are trimmed, runs of "*" and "_" are trimmed from both ends (emphasis marks),
// then canonicalCueName() applies; the result is in canonical composed form (NFC).
QString resolverCueName(const QString& cue);

// The editor's name of a cue paragraph: white space and line breaks trimmed; while it ends in
// "^", that character is dropped and spaces and tabs trimmed; then, while it ends in ")" and
// holds a "(", it is cut before its last "(" and spaces and tabs trimmed; upper-cased.
QString editorCueName(const QString& cue);

// The production highlight's name of a cue (the style checker's cue words too): as
// editorCueName(), but every trim after the first takes all blanks (the Unicode space
// separators and the tab), not only spaces and tabs.
QString highlightCueName(const QString& cue);

}  // namespace vivevod
