#pragma once

#include "SyncSettingsModel.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace vivevod {

// The page of the settings window's Sync category: lays out the settings model's presentation
// (the sync switch, the locked library, turn-on-sync progress, the account, the recovery kit and
// the account's devices) and hands every control back to the model. Hosts the recovery-kit sheet
// and the dialog that asks before a device's access is revoked. Main thread.
class SyncSettingsPane : public QWidget {
    Q_OBJECT
  public:
    // Owns `model`.
    explicit SyncSettingsPane(SyncSettingsModel* model, QWidget* parent = nullptr);
    // With the application's live services.
    static SyncSettingsPane* live(SyncBootstrapper& bootstrapper,
                                  SyncEnrollmentCoordinator& enrollment);

    SyncSettingsModel& model() const { return *m_model; }
    QMessageBox* revocationDialog() const { return m_confirmation; }
    QDialog* recoveryKitSheet() const { return m_kitSheet; }
    // Builds the page again from fresh inputs now (it also does so a turn after any change).
    void rebuild();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void scheduleRebuild();
    void followModals();
    QWidget* deviceRow(const SyncDeviceRow& row, QWidget* parent);

    SyncSettingsModel* m_model;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    bool m_rebuildPending = false;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QDialog> m_kitSheet;
};

}  // namespace vivevod
