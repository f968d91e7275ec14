#pragma once

#include <QObject>

namespace vivevod {

// What the sync family announces to the rest of the process: the sync preference or the
// network's reachability changed, the session moved, the commit ledger stored a stamp, a save's
// snapshot was queued, a checkpoint started or stopped draining. Each carries nothing: observers
// read the state from its owner.
//
// Emitted on the main thread (the commit ledger, which may record on a worker, emits on a later
// turn of the main thread's loop). Observers that only mark something stale connect directly;
// those that do real work on it (the sync chip's refresh, the bootstrapper's evaluation, the
// recovery-kit offer) connect queued, so they run on a later turn and never inside the emitter.
//
// shared() is the process-wide object; a component given an object of its own (tests) hears
// only that one.
class SyncSignals : public QObject {
    Q_OBJECT
  public:
    static SyncSignals& shared();

    SyncSignals() = default;

  signals:
    // The sync preference was stored (with notification asked for).
    void preferenceDidChange();
    // The network went on or off line.
    void reachabilityDidChange();
    // The live sync session's state really changed.
    void sessionStateDidChange();
    // The commit ledger stored a commit stamp.
    void commitLedgerDidChange();
    // A save's enqueue decision was recorded as queued.
    void didEnqueueSnapshot();
    // The coordinator's checkpoint started or stopped draining.
    void checkpointDrainingDidChange();
};

}  // namespace vivevod
