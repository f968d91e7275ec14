/*
 * Turns a key press into a prompter command by first cutting the modifiers down to a chord and
 * then matching the key within that chord's own group, giving no command for whatever is left
 * over.
 */
#include "prompter/PrompterKeys.h"

namespace vivevod {

std::optional<PrompterCommand> PrompterKeys::command(int key, Qt::KeyboardModifiers modifiers) {
    // Ctrl+Shift+= is thus still the Ctrl chord and enlarges the text, while Ctrl+Alt+Up equals
    // neither single chord and passes all three tests to the final nullopt.
    const Qt::KeyboardModifiers chord =
        modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (chord == Qt::NoModifier) {
        switch (key) {
            case Qt::Key_Space:
            case Qt::Key_Right:
            case Qt::Key_PageDown:
                return PrompterCommand::next;
            case Qt::Key_Left:
            case Qt::Key_PageUp:
                return PrompterCommand::previous;
            case Qt::Key_Home:
                return PrompterCommand::restart;
            case Qt::Key_Escape:
                return PrompterCommand::close;
            default:
                return std::nullopt;
        }
    }
    if (chord == Qt::ControlModifier) {
        switch (key) {
            case Qt::Key_Period:
                return PrompterCommand::togglePause;
            case Qt::Key_Equal:
            case Qt::Key_Plus:
                return PrompterCommand::larger;
            case Qt::Key_Minus:
            case 0x2212:  // MINUS SIGN
                return PrompterCommand::smaller;
            default:
                return std::nullopt;
        }
    }
    // Unlike the switches above, an unmatched key here simply falls through to the shared return.
    if (chord == Qt::AltModifier) {
        if (key == Qt::Key_Up) {
            return PrompterCommand::faster;
        }
        if (key == Qt::Key_Down) {
            return PrompterCommand::slower;
        }
    }
    return std::nullopt;
}

}  // namespace vivevod
