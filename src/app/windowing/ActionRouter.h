#pragma once

#include <QString>
#include <QVariant>

class QWidget;

namespace vivevod {

class CommandTarget;

// Sends an editing action to the first CommandTarget on the way from the focused widget (or,
// with none, the active window) up through its parents. When no target answers, nothing happens.
//
// Main thread only.
class ActionRouter {
  public:
    ActionRouter() = delete;

    // The target that would handle `action`, or null.
    static CommandTarget* targetFor(const QString& action);
    // Sends `action`; true when a target handled it.
    static bool send(const QString& action, const QVariant& sender = {});
    // The same, walking up from `start` instead of the focused widget.
    static bool sendFrom(QWidget* start, const QString& action, const QVariant& sender = {});
};

}  // namespace vivevod
