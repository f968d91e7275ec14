#pragma once

#include <QObject>

namespace vivevod {

// The list of recent documents changed, or what its rows show did (a synced document renamed or
// removed elsewhere): those who change either emit recentsChanged() afterwards, and the Open
// Recent menu and the start window's document list rebuild from RecentDocuments.
//
// Main thread only: emitted and observed on the GUI thread, delivered directly.
class RecentsSignals : public QObject {
    Q_OBJECT
  public:
    // The process-wide object, made on first use.
    static RecentsSignals& shared();
    // One of its own, for those that announce to a listener of their own (a test's).
    RecentsSignals() = default;

  signals:
    void recentsChanged();
};

}  // namespace vivevod
