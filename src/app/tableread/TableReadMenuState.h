#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace vivevod {

class TableReadController;

// The one process-wide state the Play menu shows: it mirrors the table-read controller of the
// window the writer works in (the last one shown, made active, or that started a read). A closed
// window's controller leaves `activeController` empty and the values as they were.
//
// Main thread only.
class TableReadMenuState : public QObject {
    Q_OBJECT
  public:
    static TableReadMenuState& shared();

    bool isActive() const { return m_isActive; }
    bool isPlaying() const { return m_isPlaying; }
    bool canResume() const { return m_canResume; }
    // "Scene " and a number, "Opening" or "Scene".
    const QString& sceneLabel() const { return m_sceneLabel; }
    TableReadController* activeController() const;

    void setActiveController(TableReadController* controller);
    void setSceneLabel(const QString& label);
    // Copies the controller's active, running and resumable state; the label and the active
    // controller stay.
    void update(const TableReadController& controller);

  signals:
    void changed();

  private:
    TableReadMenuState();
    ~TableReadMenuState() override;

    bool m_isActive = false;
    bool m_isPlaying = false;
    bool m_canResume = false;
    QString m_sceneLabel = QStringLiteral("Scene");
    QPointer<TableReadController> m_activeController;
};

}  // namespace vivevod
