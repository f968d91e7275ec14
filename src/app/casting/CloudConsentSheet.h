#pragma once

#include "casting/CloudConsentSheetModel.h"

#include <QDialog>

#include <functional>

class QPushButton;

namespace vivevod {

// Asks whether a script's lines may go to the cloud voice vendors of its casting, one
// disclosure per vendor. "Keep on this computer" (Escape) calls `onDecline`, "Use cloud voices"
// (Return) `onConfirm`; closing the sheet any other way declines. It stores nothing.
class CloudConsentSheet : public QDialog {
    Q_OBJECT
  public:
    CloudConsentSheet(CloudConsentSheetModel model, std::function<void()> onDecline,
                      std::function<void()> onConfirm, QWidget* parent = nullptr);

    const CloudConsentSheetModel& model() const { return m_model; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* declineButton() const { return m_decline; }

    void reject() override;

  private:
    CloudConsentSheetModel m_model;
    std::function<void()> m_onDecline;
    std::function<void()> m_onConfirm;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_decline = nullptr;
    bool m_answered = false;
};

}  // namespace vivevod
