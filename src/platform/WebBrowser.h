#pragma once

#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>

namespace vivevod {

// Opening an address in the desktop's web browser, and learning whether a browser took it.
//
// Through xdg-open when it is on the path: it runs as a process of its own, and its end within
// `watch` says what happened (exit code 0: the address is open; any other end: no browser could
// take it, or the one asked failed). Still running after `watch` counts as open: on desktops
// without an opener of their own xdg-open waits for the browser it started. It is then left to
// run; nothing of it is stopped when this process ends. Without xdg-open, Qt's desktop services
// open the address, and their answer comes at once.
//
// The address is handed over as one argument, never through a shell. Main thread.
namespace web_browser {

QCoro::Task<bool> open(QUrl address, std::chrono::milliseconds watch = std::chrono::seconds(3));

}  // namespace web_browser

}  // namespace vivevod
