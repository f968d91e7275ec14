#pragma once

#include "platform/RunScope.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vivevod {

class StreakStateStore;

// The "Writing" pane: the signed-in writer chooses the weekdays that count as writing days (chips
// Sunday to Saturday, whatever the locale's first day), saves the choice through the streak
// store, and sees where the streak stands ("Forgiveness": the current streak, the freezes held,
// since when it has been unbroken without a freeze, and until when a broken streak can still be
// picked up). A small spinner stands for a load or a save under way. Signed out it asks the
// writer to sign in; a load or save failure shows the message
// with "Try again". It loads the store each time it is shown. The settings window hosts it
// under Writing.
//
// Main thread.
class WritingCadencePane : public QWidget {
    Q_OBJECT
  public:
    static const QStringList& dayLabels();  // "Sun" ... "Sat"

    explicit WritingCadencePane(StreakStateStore& store, QWidget* parent = nullptr);
    ~WritingCadencePane() override;

    // The days shown as chosen: the writer's edit, else the saved schedule, else every day.
    std::vector<int> selectedDays() const;
    bool hasUnsavedChoice() const;
    QString summaryText() const;
    // A backend day ("yyyy-MM-dd", UTC) in the locale's medium style; other text unchanged.
    static QString formattedDay(const QString& text);

    void toggle(int day);
    void saveChoice();

    // What is shown (tests).
    QPushButton* chip(int day) const;
    QPushButton* saveButton() const { return m_save; }
    QString noteText() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void rebuild();
    void buildLoaded();
    void refreshChoice();
    QCoro::Task<> save(std::vector<int> days);

    StreakStateStore& m_store;
    std::optional<std::vector<int>> m_edited;
    bool m_justSaved = false;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    std::vector<QPushButton*> m_chips;
    QLabel* m_summary = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_note = nullptr;
    QWidget* m_savingSpinner = nullptr;
    // The saves waiting on the store (RunScope's rule).
    RunScope m_runs;
};

}  // namespace vivevod
