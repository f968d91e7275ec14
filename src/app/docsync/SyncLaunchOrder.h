#pragma once

#include <QCoro/QCoroTask>

namespace vivevod::sync_launch_order {

// Which of a launch's first send of what waits and its first pull pass goes first. The
// application leaves it to their timing (`either`); the end-to-end build can have one wait for
// the other, so that a scenario is run in both orders. Set once at start, before any sync work
// runs; the waits are awaited on the engine's thread.
enum class First { either, send, pull };

void set(First first);

// Before a send: with the pull first, waits for the launch's first pull pass to end.
QCoro::Task<> beforeSend();
// A send ended, its outcomes applied.
void sendEnded();
// Before a pull pass: with the send first, waits for the launch's first send to end when a
// version waits to be sent (`sendWaits`).
QCoro::Task<> beforePull(bool sendWaits);
// A pull pass ended.
void pullEnded();

}  // namespace vivevod::sync_launch_order
