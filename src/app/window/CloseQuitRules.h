#pragma once

#include <optional>

namespace vivevod {

// What a document window does when it is asked to close, when the application reviews its
// windows before quitting, and when the application terminates: one pure table from the
// document's facts (and the writer's answer to the alert) to the steps the session runs.
//
// A plan names at most one save, the marks it sets, and the outcome, chosen by whether the
// document still holds unsaved edits once the save has run: a save that fails (or a Save As
// the writer cancels) leaves the edits, and the window then asks or stays as the plan says.
// The session runs the steps in that order; nothing here touches a document or a file.
//
// Stateless; any thread.
namespace CloseQuitRules {

// When the rules are consulted.
enum class Moment {
    close,          // the writer closes the window
    quitReview,     // the application reviews its windows before quitting
    closeAnswer,    // the writer answered the close alert
    reviewAnswer,   // the writer answered the quit review's alert
    willTerminate,  // the application terminates now
};

enum class Answer { save, cancel, dontSave };

struct Facts {
    bool dirty = false;            // the document holds unsaved edits
    bool autosaveEnabled = false;  // the writer keeps autosave on
    bool hasFile = false;          // the document has a file of its own
    bool discardAtQuit = false;    // "Don't Save" was answered in this quit's review
};

enum class Save {
    none,
    silently,   // the autosave write to the document's own file
    fromAlert,  // Save: to the document's file, or through the save panel when it has none
};

enum class Outcome {
    proceed,  // the window closes, or the quit goes on
    askUser,  // the writer is asked (the close alert, the quit review's alert)
    cancel,   // the window stays open, or the quit is cancelled
};

struct Plan {
    Save save = Save::none;
    // "Don't Save" on close: the edits are dropped with the window.
    bool markSaved = false;
    // "Don't Save" in the quit review: the edits stay (another window may cancel the quit)
    // and the quit's last save skips this document.
    bool discardAtQuit = false;
    // The application terminates with this document's edits unsaved, as the writer chose.
    bool reportDiscarded = false;
    Outcome ifSaved = Outcome::proceed;   // no unsaved edits after the steps
    Outcome ifUnsaved = Outcome::cancel;  // edits still unsaved after the steps

    bool operator==(const Plan&) const = default;
};

// The answer is read at closeAnswer and reviewAnswer only.
Plan plan(Moment moment, const Facts& facts, std::optional<Answer> answer = std::nullopt);

}  // namespace CloseQuitRules

}  // namespace vivevod
