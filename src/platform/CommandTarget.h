#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace vivevod {

// A widget that answers editing actions sent by name ("cmFormatAsScene:", "undo:"). The action
// router looks for the first target on the way from the focused widget up to its window and asks
// it; a widget class becomes a target by also deriving from this interface. Actions are named
// after the commands (a trailing colon included); `sender` carries the one value an action may
// need (for "cmSetTitlePageVisible:" the new visibility as a bool), else it is invalid.
//
// Called on the main thread only.
class CommandTarget {
  public:
    virtual ~CommandTarget() = default;

    // Whether this target handles `action`.
    virtual bool respondsToAction(const QString& action) const = 0;
    // Performs `action`; only called when respondsToAction() is true.
    virtual void performAction(const QString& action, const QVariant& sender) = 0;

    // How a menu item sending `action` looks right now: enabled or not, and a title in place of
    // its own ("Undo Paste"). Nothing leaves the item as it is (the default).
    struct ActionState {
        bool enabled = true;
        std::optional<QString> title;
    };
    virtual std::optional<ActionState> actionState(const QString& action) const {
        Q_UNUSED(action);
        return std::nullopt;
    }
};

}  // namespace vivevod
