#include "shell/ShortcutTable.h"

#include "prompter/PrompterKeys.h"
#include "window/WindowKeys.h"

namespace vivevod {

namespace {

using SK = QKeySequence::StandardKey;
using Scope = ShortcutTable::Scope;

QKeySequence keys(const char* portable) {
    return QKeySequence(QString::fromLatin1(portable), QKeySequence::PortableText);
}

const std::vector<ShortcutTable::Entry>& table() {
    static const std::vector<ShortcutTable::Entry> entries = {
        // File
        {QStringLiteral("New"), keys("Ctrl+N"), SK::New},
        {QStringLiteral("Open…"), keys("Ctrl+O"), SK::Open},
        {QStringLiteral("Close"), keys("Ctrl+W"), SK::Close},
        {QStringLiteral("Save"), keys("Ctrl+S"), SK::Save},
        {QStringLiteral("Save As…"), keys("Ctrl+Shift+S"), SK::SaveAs},
        {QStringLiteral("Print…"), keys("Ctrl+P"), SK::Print},
        {QStringLiteral("Quit"), keys("Ctrl+Q"), SK::Quit},
        // Edit
        {QStringLiteral("Paste as Me"), keys("Ctrl+Alt+Shift+V"), std::nullopt},
        {QStringLiteral("Find…"), keys("Ctrl+F"), SK::Find},
        {QStringLiteral("Find Next"), keys("Ctrl+G"), SK::FindNext},
        {QStringLiteral("Find Previous"), keys("Ctrl+Shift+G"), SK::FindPrevious},
        {QStringLiteral("Replace…"), keys("Ctrl+Alt+F"), std::nullopt},
        {QStringLiteral("Settings…"), keys("Ctrl+,"), std::nullopt},
        // Format. The element kinds take Ctrl+1..7: GNOME and KDE keep Super (Meta) with the
        // digits for their docks and task bars and some desktops Ctrl+Alt with the digits for
        // workspaces, while Ctrl with a digit is left to the application on both.
        {QStringLiteral("Action"), keys("Ctrl+1"), std::nullopt},
        {QStringLiteral("Scene Heading"), keys("Ctrl+2"), std::nullopt},
        {QStringLiteral("Character"), keys("Ctrl+3"), std::nullopt},
        {QStringLiteral("Dialogue"), keys("Ctrl+4"), std::nullopt},
        {QStringLiteral("Parenthetical"), keys("Ctrl+5"), std::nullopt},
        {QStringLiteral("Transition"), keys("Ctrl+6"), std::nullopt},
        {QStringLiteral("Lyric"), keys("Ctrl+7"), std::nullopt},
        // Centered and Back / Forward avoid Super (Meta) chords, which GNOME and KDE keep for
        // themselves; Ctrl+Shift+E centres in the office suites, Alt+Left and Alt+Right go back
        // and forward in the desktops' browsers and file managers.
        {QStringLiteral("Centered"), keys("Ctrl+Shift+E"), std::nullopt},
        {QStringLiteral("Bold"), keys("Ctrl+B"), SK::Bold},
        {QStringLiteral("Italic"), keys("Ctrl+I"), SK::Italic},
        {QStringLiteral("Underline"), keys("Ctrl+U"), SK::Underline},
        // View
        {QStringLiteral("Toggle Outline"), keys("Ctrl+["), std::nullopt},
        {QStringLiteral("Toggle Vevoz Panel"), keys("Ctrl+]"), std::nullopt},
        {QStringLiteral("Scroll Gutter Map"), keys("Ctrl+Alt+M"), std::nullopt},
        {QStringLiteral("Edit Title Page…"), keys("Ctrl+Alt+T"), std::nullopt},
        {QStringLiteral("Zoom to Fit"), keys("Ctrl+9"), std::nullopt},
        {QStringLiteral("Reset Zoom"), keys("Ctrl+Alt+0"), std::nullopt},
        {QStringLiteral("Zoom In"), keys("Ctrl+="), std::nullopt},
        {QStringLiteral("Zoom Out"), keys("Ctrl+-"), SK::ZoomOut},
        // Go
        {QStringLiteral("Go to Page…"), keys("Ctrl+L"), std::nullopt},
        {QStringLiteral("Go to Scene…"), keys("Ctrl+J"), std::nullopt},
        {QStringLiteral("Back"), keys("Alt+Left"), std::nullopt},
        {QStringLiteral("Forward"), keys("Alt+Right"), std::nullopt},
        {QStringLiteral("Previous Change"), keys("Alt+J"), std::nullopt},
        {QStringLiteral("Next Change"), keys("Alt+K"), std::nullopt},
        // Focus
        {QStringLiteral("Focus Mode"), keys("Ctrl+D"), std::nullopt},
        {QStringLiteral("Style Check"), keys("Ctrl+Alt+Shift+D"), std::nullopt},
        {QStringLiteral("Production Highlight"), keys("Ctrl+Shift+D"), std::nullopt},
        // Revision
        {QStringLiteral("Show Revision Mode"), keys("Ctrl+Alt+R"), std::nullopt},
        {QStringLiteral("Next Revision"), keys("Ctrl+Alt+]"), std::nullopt},
        {QStringLiteral("Previous Revision"), keys("Ctrl+Alt+["), std::nullopt},
        {QStringLiteral("Next Generation"), keys("Ctrl+Alt+G"), std::nullopt},
        {QStringLiteral("Revision Level 1"), keys("Ctrl+Alt+1"), std::nullopt},
        {QStringLiteral("Revision Level 2"), keys("Ctrl+Alt+2"), std::nullopt},
        {QStringLiteral("Revision Level 3"), keys("Ctrl+Alt+3"), std::nullopt},
        {QStringLiteral("Revision Level 4"), keys("Ctrl+Alt+4"), std::nullopt},
        {QStringLiteral("Revision Level 5"), keys("Ctrl+Alt+5"), std::nullopt},
        {QStringLiteral("Revision Level 6"), keys("Ctrl+Alt+6"), std::nullopt},
        {QStringLiteral("Revision Level 7"), keys("Ctrl+Alt+7"), std::nullopt},
        {QStringLiteral("Revision Level 8"), keys("Ctrl+Alt+8"), std::nullopt},
        {QStringLiteral("Revision Level 9"), keys("Ctrl+Alt+9"), std::nullopt},
        // Play (the document windows' Play menu, while the account has voice features). Alt+Space
        // belongs to the desktop's window menu.
        {QStringLiteral("Read Scene Aloud"), keys("Ctrl+Alt+P"), std::nullopt, Scope::playMenu},
        {QStringLiteral("Rehearse as…"), keys("Ctrl+Shift+R"), std::nullopt, Scope::playMenu},
        {QStringLiteral("Prompter…"), keys("Ctrl+Alt+Shift+P"), std::nullopt, Scope::playMenu},
        {QStringLiteral("Play"), keys("Ctrl+Alt+Space"), std::nullopt, Scope::playMenu},
        {QStringLiteral("Stop Reading"), keys("Ctrl+Alt+."), std::nullopt, Scope::playMenu},
        // The document window's own keys: the Vevoz panel, and the focus from pane to pane.
        {QStringLiteral("Vevoz Panel"), WindowKeys::vevozPanel(), std::nullopt,
         Scope::documentWindow},
        {QStringLiteral("Next Pane"), WindowKeys::nextPane(), std::nullopt, Scope::documentWindow},
        {QStringLiteral("Previous Pane"), WindowKeys::previousPane(), std::nullopt,
         Scope::documentWindow},
        // Prompter (its full-screen window and, while one is open, its floating panels). The
        // speed takes Alt with Up and Down and the floating panels' lines Alt with Page Up and
        // Page Down: the desktops keep Ctrl+Alt with the arrows for their workspaces. The Play
        // menu's Prompter… closes a showing prompter.
        {QStringLiteral("Prompter Faster"), PrompterKeys::faster(), std::nullopt, Scope::prompter},
        {QStringLiteral("Prompter Slower"), PrompterKeys::slower(), std::nullopt, Scope::prompter},
        {QStringLiteral("Prompter Previous Line"), PrompterKeys::previousLine(), std::nullopt,
         Scope::prompter},
        {QStringLiteral("Prompter Next Line"), PrompterKeys::nextLine(), std::nullopt,
         Scope::prompter},
        {QStringLiteral("Prompter Pause"), PrompterKeys::pause(), std::nullopt, Scope::prompter},
        {QStringLiteral("Prompter Back to the Top"), PrompterKeys::backToTop(), std::nullopt,
         Scope::prompter},
    };
    return entries;
}

}  // namespace

std::span<const ShortcutTable::Entry> ShortcutTable::entries() {
    return table();
}

const ShortcutTable::Entry* ShortcutTable::entry(const QString& command) {
    for (const Entry& e : table()) {
        if (e.command == command) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace vivevod
