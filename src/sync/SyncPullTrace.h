#pragma once

#include <QString>

#include <functional>

namespace vivevod::sync {

// Where the pull's diagnostic lines go ("pull-skip", "pull-fetch", "pull-rematerialize": why a
// version of the change feed was passed over or fetched). One sink for the whole process, none at
// first: a line with no sink installed is dropped. The session composition installs a sink that
// drops every line, so nothing reaches the log unless a test or a diagnostic build installs one.
//
// Any thread. The lock guards only the sink; the sink is called outside it, on the emitting
// thread, so it may be called from several threads at once.
struct SyncPullTrace {
    using Sink = std::function<void(const QString& tag, const QString& message)>;

    // Installs `sink` (none removes it) and releases the previous one.
    static void setSink(Sink sink);
    // Hands one line to the sink installed now, if any. (Not "emit": that is a Qt keyword.)
    static void emitLine(const QString& tag, const QString& message);
};

}  // namespace vivevod::sync
