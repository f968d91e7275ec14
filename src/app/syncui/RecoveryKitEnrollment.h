#pragma once

#include "RecoveryKitModel.h"

#include <QPointer>
#include <QWidget>

namespace vivevod {

class RecoveryKitSection;
class SyncEnrollmentCoordinator;

// The recovery kit of a new library, for a machine without a security key: the kit card in a
// window of its own, from the code on (there is nothing to offer: sync cannot be on without it).
// The code, once typed back, goes to the turn-on-sync run that waits for it, and the card shows
// how creating the library went. Closing the window, or "Not now", before the code was typed
// back declines the kit, and the run ends with nothing set up. Main thread.
class RecoveryKitEnrollmentWindow : public QWidget {
    Q_OBJECT
  public:
    RecoveryKitEnrollmentWindow(SyncEnrollmentCoordinator& coordinator, const QString& accountEmail,
                                QWidget* parent = nullptr);
    ~RecoveryKitEnrollmentWindow() override;

    // Shows the kit for `coordinator`'s waiting run, in place of any kit window shown before.
    static RecoveryKitEnrollmentWindow* present(SyncEnrollmentCoordinator& coordinator,
                                                const QString& accountEmail);
    // The window shown, if any.
    static RecoveryKitEnrollmentWindow* current();

    RecoveryKitModel& model() { return *m_model; }
    RecoveryKitSection* section() const { return m_section; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QPointer<SyncEnrollmentCoordinator> m_coordinator;
    RecoveryKitModel* m_model = nullptr;
    RecoveryKitSection* m_section = nullptr;
};

}  // namespace vivevod
