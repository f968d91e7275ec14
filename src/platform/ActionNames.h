/*
 * Gives each editing action one spelling, as a constant string that a sender hands over and a
 * receiver matches against. The strings are the identifier plus a trailing colon, and that colon
 * belongs to the name. After the six standard actions the constants run in alphabetical order,
 * capitals before small letters, so the names without the cm prefix come last. Nothing here runs
 * or holds state.
 */
#pragma once

// The names of the editing actions that menu items, keys and the editor's context menu send to
// the focused editor through ActionRouter (a CommandTarget answers the names it knows): the
// standard editing actions first, then the editor's own. Every sender and answerer names an
// action by one of these; windowing/CommandNames.h brings them in beside the command broadcasts.
//
// Constants only; safe from any thread.
namespace vivevod::ActionNames {

// These are arrays, so == between two of them compares addresses, not letters; compare the
// contents instead. sizeof also counts the closing zero: "undo:" has five characters but a size of
// six.
inline constexpr char undo[] = "undo:";
inline constexpr char redo[] = "redo:";
inline constexpr char cut[] = "cut:";
inline constexpr char copy[] = "copy:";
// paste: and cmPasteAsMe: below are separate names, so a target that answers one does not thereby
// answer the other.
inline constexpr char paste[] = "paste:";
inline constexpr char selectAll[] = "selectAll:";
inline constexpr char cmAdvanceToNextGeneration[] = "cmAdvanceToNextGeneration:";
inline constexpr char cmApplySpellingSuggestion[] = "cmApplySpellingSuggestion:";
inline constexpr char cmCapitalize[] = "cmCapitalize:";
// cmClearAllRevisions: and cmClearRevision: differ by a single word, as do the scene number pairs
// for locking and unlocking below. A mistyped constant fails to compile, while a mistyped literal
// would merely match nothing.
inline constexpr char cmClearAllRevisions[] = "cmClearAllRevisions:";
inline constexpr char cmClearRevision[] = "cmClearRevision:";
inline constexpr char cmCommitCurrentGenerationRevisions[] = "cmCommitCurrentGenerationRevisions:";
inline constexpr char cmFormatAsAction[] = "cmFormatAsAction:";
inline constexpr char cmFormatAsCharacter[] = "cmFormatAsCharacter:";
inline constexpr char cmFormatAsDialog[] = "cmFormatAsDialog:";
inline constexpr char cmFormatAsLyric[] = "cmFormatAsLyric:";
inline constexpr char cmFormatAsParenthetical[] = "cmFormatAsParenthetical:";
inline constexpr char cmFormatAsScene[] = "cmFormatAsScene:";
inline constexpr char cmFormatAsTransition[] = "cmFormatAsTransition:";
inline constexpr char cmGoBack[] = "cmGoBack:";
inline constexpr char cmGoForward[] = "cmGoForward:";
inline constexpr char cmGoToNextChange[] = "cmGoToNextChange:";
inline constexpr char cmGoToPreviousChange[] = "cmGoToPreviousChange:";
inline constexpr char cmIgnoreSpelling[] = "cmIgnoreSpelling:";
inline constexpr char cmInsertNote[] = "cmInsertNote:";
inline constexpr char cmInsertPageBreak[] = "cmInsertPageBreak:";
inline constexpr char cmInsertSection[] = "cmInsertSection:";
inline constexpr char cmJumpToNextRevision[] = "cmJumpToNextRevision:";
inline constexpr char cmJumpToPreviousRevision[] = "cmJumpToPreviousRevision:";
inline constexpr char cmLearnSpelling[] = "cmLearnSpelling:";
inline constexpr char cmLockAllSceneNumbers[] = "cmLockAllSceneNumbers:";
inline constexpr char cmLockSceneNumber[] = "cmLockSceneNumber:";
inline constexpr char cmLookUp[] = "cmLookUp:";
inline constexpr char cmMakeLowerCase[] = "cmMakeLowerCase:";
inline constexpr char cmMakeUpperCase[] = "cmMakeUpperCase:";
inline constexpr char cmMarkAsAI[] = "cmMarkAsAI:";
inline constexpr char cmMarkAsMine[] = "cmMarkAsMine:";
inline constexpr char cmMarkRevision[] = "cmMarkRevision:";
inline constexpr char cmPasteAsMe[] = "cmPasteAsMe:";
inline constexpr char cmSearchGoogle[] = "cmSearchGoogle:";
inline constexpr char cmSetTitlePageVisible[] = "cmSetTitlePageVisible:";
// Not the same action as startSpeaking: near the end of the list. The prefix is part of the
// string, so the two never compare equal, and the same holds for the two stop names.
inline constexpr char cmStartSpeaking[] = "cmStartSpeaking:";
inline constexpr char cmStopSpeaking[] = "cmStopSpeaking:";
inline constexpr char cmTableReadFromHere[] = "cmTableReadFromHere:";
inline constexpr char cmTableReadReroll[] = "cmTableReadReroll:";
inline constexpr char cmTableReadScene[] = "cmTableReadScene:";
inline constexpr char cmToggleBold[] = "cmToggleBold:";
inline constexpr char cmToggleCentered[] = "cmToggleCentered:";
inline constexpr char cmToggleItalic[] = "cmToggleItalic:";
inline constexpr char cmToggleUnderline[] = "cmToggleUnderline:";
inline constexpr char cmUnlockAllSceneNumbers[] = "cmUnlockAllSceneNumbers:";
inline constexpr char cmUnlockSceneNumber[] = "cmUnlockSceneNumber:";
inline constexpr char showWritingTools[] = "showWritingTools:";
inline constexpr char startSpeaking[] = "startSpeaking:";
inline constexpr char stopSpeaking[] = "stopSpeaking:";

}  // namespace vivevod::ActionNames
