#pragma once

#include "model/ElementType.h"

#include <QString>

namespace vivevod {

struct EditTarget;

// The commands that change what a paragraph is or how its letters are cased: the format-as
// commands of the Format menu and the context menu, Tab and Shift-Tab's cycle of element types,
// the centring toggle and the three case transformations of the selection. Each changes the
// text through the engine's replace operation, names its undo step after itself, schedules a
// re-pagination and marks the document dirty. A command whose preconditions fail does nothing.
//
// GUI thread only.
struct FormatCommands {
    FormatCommands() = delete;

    enum class CaseChange { upper, lower, capitalize };

    // "Format as " with the raw value in title case ("Format as Sceneheading").
    static QString formatUndoName(ElementType type);
    // Formats the paragraph holding the selection's end as `type`; `forced` marks it forced.
    // Formatting always clears centring.
    static void formatCurrentParagraph(const EditTarget& target, ElementType type, bool forced);
    // Tab (forwards) and Shift-Tab (backwards): the Tab rule of the input processor, carried out
    // and announced with the element-type toast.
    static void cycleElementType(const EditTarget& target, bool backward);
    // The kind a line of `type` takes when it is centred: a line of a speech keeps its kind,
    // any other line is action.
    static ElementType centredKind(ElementType type);
    // Centres the paragraph holding the selection's end, or stops centring it.
    static void toggleCentered(const EditTarget& target);
    // Makes the paragraph holding the selection's end a section (forced), shown as one typed
    // is: with the "#" of its level before its text.
    static void insertSection(const EditTarget& target);
    // Replaces the selection with its upper-cased, lower-cased or capitalised form.
    static void transformCase(const EditTarget& target, CaseChange change);
    // Title case: the first letter of each word upper case, the rest lower case.
    static QString capitalized(const QString& text);
};

}  // namespace vivevod
