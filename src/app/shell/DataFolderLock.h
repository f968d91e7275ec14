#pragma once

#include "shell/SingleInstance.h"

#include <QDBusConnection>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace vivevod {

// One running Vivevod per data folder. Sync keeps files of its own there (the outbox, the
// versions it sent and saw, the settle journal) and in the settings beside it (the new scripts
// to send); each is read once and written whole, so two instances on one folder would each
// write over what the other kept. The single-instance channel is per session (its session bus,
// or a socket in its runtime folder), and two sessions of one writer on one computer (two
// logins, a remote session beside the local one) share the folder all the same: so the running
// instance holds an advisory lock (flock) on "instance.lock" in its data folder for its whole
// life, which the system lets go of however the process ends (a crash, a kill).
//
// A launch takes the lock before it reads or writes anything there (enter()). When another
// Vivevod holds it, the launch hands its files and verbs to that one where it answers (one of
// this session, as any second launch does; one starting or ending here is given a few seconds,
// and the folder taken if it lets go); otherwise it says that another Vivevod is using the
// folder (on standard error, and in an alert) and ends, changing nothing.
//
// Main thread.
class DataFolderLock {
  public:
    static constexpr const char* fileName = "instance.lock";

    enum class Outcome {
        held,         // taken: this process holds the folder until it ends
        busy,         // another process holds it
        unavailable,  // no lock can be kept there (the folder cannot be made, or its file
                      // system keeps no locks): the launch goes on without one
    };

    // The application's data folder.
    static QString standardFolder();

    // Takes the lock of `folder` (made when missing) without waiting; the lock comes with
    // `held` only. Its file is never reached through a link.
    static std::pair<Outcome, std::unique_ptr<DataFolderLock>> take(const QString& folder);

    // What a launch with `calls` does about `folder`, before anything else there.
    struct Launch {
        // The launch goes on, holding this (none: the folder keeps no locks).
        std::unique_ptr<DataFolderLock> lock;
        // Its calls went to the Vivevod that holds the folder: its replies, to print.
        std::optional<QList<SingleInstance::Reply>> handedOver;
        // Another Vivevod holds the folder and could not be reached: said, nothing changed.
        bool refused = false;
    };
    // The running Vivevod is asked on `bus` (the local socket when it is not connected), for
    // at most `patience` while the folder stays held.
    static Launch enter(const QString& folder, const QList<SingleInstance::Call>& calls,
                        QDBusConnection bus, std::chrono::milliseconds patience);

    // What a refused launch says: "Another Vivevod is using this folder" and why.
    static QString refusalMessage();
    static QString refusalDetail(const QString& folder);

    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

  private:
    explicit DataFolderLock(int fd) : m_fd(fd) {}
    int m_fd;
};

}  // namespace vivevod
