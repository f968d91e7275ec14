#pragma once

#include "tableread/TableReadCostSheetModel.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QPushButton;

namespace vivevod {

// Confirms the cost of a cloud read before it generates: the line counts and the estimated
// credits, "Cancel" (Escape) and "Generate …" (Return). Above the confirmation threshold the
// writer must tick the confirmation first; until then Generate, and Return, do nothing.
class TableReadCostSheet : public QDialog {
    Q_OBJECT
  public:
    TableReadCostSheet(TableReadCostSheetModel model, std::function<void()> onCancel,
                       std::function<void()> onGenerate, QWidget* parent = nullptr);

    const TableReadCostSheetModel& model() const { return m_model; }
    QPushButton* generateButton() const { return m_generate; }
    QPushButton* cancelButton() const { return m_cancel; }
    // Present only above the threshold.
    QCheckBox* confirmation() const { return m_confirmation; }

    void reject() override;

  private:
    TableReadCostSheetModel m_model;
    std::function<void()> m_onCancel;
    std::function<void()> m_onGenerate;
    QPushButton* m_generate = nullptr;
    QPushButton* m_cancel = nullptr;
    QCheckBox* m_confirmation = nullptr;
    bool m_answered = false;
};

}  // namespace vivevod
