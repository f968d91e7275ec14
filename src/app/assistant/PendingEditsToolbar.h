#pragma once

#include "windowing/PendingEditsTarget.h"

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace vivevod {

class DocumentAssistant;
class TelemetryCapture;

// The floating bar of a document window while proposals are pending: previous and next
// proposal, Reject All and Accept All. It sits centred 16 px above the bottom edge of the window
// it is placed in and is hidden while nothing is pending. It is also the window's answer to the
// system shortcuts that accept or reject every pending edit (PendingEditsTarget).
//
// Main thread.
class PendingEditsToolbar : public QWidget, public PendingEditsTarget {
    Q_OBJECT
  public:
    PendingEditsToolbar(DocumentAssistant& assistant, QWidget* window);

    // Where the toolbar's decisions are captured; none captures nothing.
    void setTelemetry(TelemetryCapture* telemetry) { m_telemetry = telemetry; }

    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QToolButton* rejectAllButton() const { return m_reject; }
    QToolButton* acceptAllButton() const { return m_accept; }

    int resolveAllPendingEdits(bool accept) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void place();

    QPointer<DocumentAssistant> m_assistant;
    TelemetryCapture* m_telemetry = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_reject = nullptr;
    QToolButton* m_accept = nullptr;
};

}  // namespace vivevod
