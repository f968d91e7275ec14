#pragma once

#include "SyncStatusChipView.h"

#include "docsync/SyncStatusChipModel.h"
#include "editor/chrome/SyncChipSlot.h"

#include <QObject>

#include <memory>

namespace vivevod {

class ContentView;
class SyncSignals;

// A document window's sync chip as its status bar hosts it: the window's chip model, reading
// the bar's two probes, and the chip drawn from it. Main thread.
class SyncStatusChipHost : public QObject, public SyncChip {
    Q_OBJECT
  public:
    // `inputs` without the window's own answers; the host fills those in from the probes and
    // `unsavedOptOutIntent`.
    SyncStatusChipHost(SyncStatusChipModel::Inputs inputs, SyncSignals* syncSignals,
                       SyncStatusChipCollaborators collaborators, QObject* parent = nullptr);
    ~SyncStatusChipHost() override;

    // Puts a chip with the standard model and collaborators into the window's status bar and
    // keeps it pointed at the window's document.
    static SyncStatusChipHost* attach(ContentView& view);

    QWidget* widget() override;
    void attachProbes(std::shared_ptr<UnsyncedLocalChangesProbe> unsynced,
                      std::shared_ptr<WrongEnvironmentProbe> wrongEnvironment) override;
    void showDocument(const SyncChipIdentity& identity) override;

    SyncStatusChipModel& model() { return *m_model; }
    SyncStatusChipView* view() const { return m_view; }

  private:
    std::shared_ptr<UnsyncedLocalChangesProbe> m_unsynced;
    std::shared_ptr<WrongEnvironmentProbe> m_wrongEnvironment;
    SyncStatusChipModel* m_model = nullptr;
    QPointer<SyncStatusChipView> m_view;
};

}  // namespace vivevod
