#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

namespace vivevod {

class TableReadController;

// The desktop's Now Playing display of table reads: an MPRIS player on the session bus
// ("org.mpris.MediaPlayer2.vivevod") that shows the speaker of the line being read and the
// script's title, and carries the media keys (play, pause, next, previous, stop) to the read.
//
// One bridge serves the whole application and follows one controller at a time: the one that
// last started a run, or the window the writer made active while it has a run. A media key acts
// on that controller's read only. The player is on the bus only while it follows a controller.
//
// Main thread. The bus calls arrive there.
class TableReadNowPlaying : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* serviceName = "org.mpris.MediaPlayer2.vivevod";
    static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";

    explicit TableReadNowPlaying(QDBusConnection bus, QObject* parent = nullptr);
    ~TableReadNowPlaying() override;
    // Over the session bus, reached when a run is first shown.
    static TableReadNowPlaying& shared();

    // Follows `controller` (registering on the bus the first time), then shows its state.
    void attach(TableReadController& controller);
    // Shows the followed controller's state again.
    void refresh();
    // Stops following `controller` when it is the followed one: off the bus.
    void detach(TableReadController& controller);
    TableReadController* controller() const { return m_controller; }
    bool isRegistered() const { return m_registered; }

    // What the display shows.
    QString title() const;
    QString artist() const;
    // "Playing", "Paused" or "Stopped".
    QString playbackStatus() const;
    QVariantMap metadata() const;

    // The media keys; each answers whether a read took it.
    bool togglePlayPause();
    bool play();
    bool pause();
    bool next();
    bool previous();
    bool stop();

  private:
    void publishChanges();

    QDBusConnection m_bus;
    bool m_sessionBusLater = false;
    QPointer<TableReadController> m_controller;
    bool m_registered = false;
    QObject* m_object = nullptr;
    QString m_lastStatus;
    QVariantMap m_lastMetadata;
};

}  // namespace vivevod
