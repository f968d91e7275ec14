#pragma once

#include "RecoveryKitModel.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace vivevod {

class RecoveryKitSection;
class SyncEnrollmentCoordinator;

// The recovery kit of a new library, for a machine without a security key: the kit card in a
// window of its own, from the code on (there is nothing to offer: sync cannot be on without it).
// The code, once typed back, goes to the turn-on-sync run that waits for it, and the card shows
// how creating the library went. Closing the window, or "Not now", before the code was typed
// back declines the kit, and the run ends with nothing set up. A window answers only the run
// that showed it: one left open after its run failed leaves a later run alone. Main thread.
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
    // The showing of the kit this window is for: it answers only the run that showed it.
    std::uint64_t m_request = 0;
    RecoveryKitModel* m_model = nullptr;
    RecoveryKitSection* m_section = nullptr;
};

}  // namespace vivevod
