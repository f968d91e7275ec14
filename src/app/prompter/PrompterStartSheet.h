#pragma once

#include "prompter/PrompterController.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vivevod {

// The sheet before a prompter run: which parts the reader plays, the layout (three cards), the
// screen for a full-screen run, who reads the other parts with the cost of voicing them, and how
// the text moves on. It edits only its model and reports start, cancel and every change of the
// choices to its owner; Return starts (with a part chosen), Escape cancels.
class PrompterStartSheet : public QDialog {
    Q_OBJECT
  public:
    PrompterStartSheet(PrompterStartSheetModel& model, std::function<void()> onStart,
                       std::function<void()> onCancel, std::function<void()> onChoicesChanged,
                       QWidget* parent = nullptr);

    QPushButton* startButton() const { return m_start; }
    QPushButton* cancelButton() const { return m_cancel; }
    QWidget* partList() const { return m_parts; }
    QComboBox* displayPicker() const { return m_display; }
    QComboBox* otherPartsPicker() const { return m_otherParts; }
    QComboBox* advancePicker() const { return m_advance; }
    QLabel* costLine() const { return m_cost; }
    QPushButton* layoutCard(PrompterSettings::Layout layout) const;
    QCheckBox* partBox(const QString& character) const;

    static QString cardTitle(PrompterSettings::Layout layout);
    // Closes the sheet without answering (its model was withdrawn).
    void withdraw();

  protected:
    void reject() override;
    void accept() override;
    void showEvent(QShowEvent* event) override;

  private:
    void sync();
    void changeSettings(PrompterSettings settings);

    QPointer<PrompterStartSheetModel> m_model;
    std::function<void()> m_onStart;
    std::function<void()> m_onCancel;
    std::function<void()> m_onChoicesChanged;
    std::vector<QPushButton*> m_cards;
    QWidget* m_parts = nullptr;
    std::vector<QCheckBox*> m_partBoxes;
    QLabel* m_displayLabel = nullptr;
    QComboBox* m_display = nullptr;
    QComboBox* m_otherParts = nullptr;
    QLabel* m_cost = nullptr;
    QComboBox* m_advance = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_answered = false;
};

}  // namespace vivevod
