#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vivevod {

// One per-line action that another component of the window offers to the editor's context menu
// for a paragraph.
struct TableReadLineAction {
    QString title;
    std::function<void()> perform;
};

// The read-aloud hooks of an editor view, each filled by its owner (and replaced wholesale when
// filled again); the view only hosts them and the context menu reads them.
// - The three line-action providers take a zero-based paragraph index and offer an action for
//   it, or none. The table-read controller fills the first two, the prompter controller the
//   third. Each provider captures its owner weakly and offers nothing once the owner is gone.
// - `voiceEnabled` tells whether voice features are enabled for the signed-in account: none
//   until known. Empty (the account's voice capability is not connected) counts as not enabled,
//   so the read-aloud section stays out of the menu.
//
// GUI thread only.
struct LineActionSlots {
    using Provider = std::function<std::optional<TableReadLineAction>(qsizetype paragraphIndex)>;

    Provider tableReadLineActionProvider;  // "arrow.clockwise"
    Provider rehearsalLineActionProvider;  // "mic"
    Provider prompterLineActionProvider;   // "text.viewfinder"
    std::function<std::optional<bool>()> voiceEnabled;

    bool isVoiceEnabled() const { return voiceEnabled && voiceEnabled().value_or(false); }
};

}  // namespace vivevod
