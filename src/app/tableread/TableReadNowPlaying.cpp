/*
 * Offers the attached table read to the desktop as an MPRIS media player on D-Bus. Two adaptors on
 * one plain QObject form the bus side: property reads and media keys go through them to the
 * bridge, which asks or drives its current controller. In the other direction, `refresh()`
 * compares the present state with what was last published and sends a signal for the differences.
 * `attach()` comes first, since without a registration nothing is published and without a
 * controller the commands do nothing. The adaptors carry Q_OBJECT inside a .cpp, which is why the
 * moc output is included at the end.
 */
#include "tableread/TableReadNowPlaying.h"

#include "editor/engine/EditorController.h"
#include "tableread/TableReadController.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLoggingCategory>

namespace vivevod {
namespace {

Q_LOGGING_CATEGORY(lcNowPlaying, "vivevod.tableread.nowplaying")

QString capitalizedName(const QString& name) {
    // Everything is lowered first, then a letter is raised only at the start or after a space.
    // Other characters end the word start, so "MARY ANN" gives "Mary Ann" but "2ND COP" gives "2nd
    // Cop".
    QString out = name.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (c.isLetter()) {
            if (start) {
                c = c.toUpper();
            }
            start = false;
        } else {
            start = c.isSpace();
        }
    }
    return out;
}

// org.mpris.MediaPlayer2: who the player is.
class MprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
  public:
    explicit MprisRoot(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Vivevod"); }
    QString desktopEntry() const { return QStringLiteral("vivevod"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }
  public slots:
    // The interface requires these two slots; they are empty to match `canRaise()` and `canQuit()`
    // being false.
    void Raise() {}
    void Quit() {}
};

// org.mpris.MediaPlayer2.Player: the read's state and the media keys.
class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canControl)
    Q_PROPERTY(bool CanGoPrevious READ canControl)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
  public:
    MprisPlayer(QObject* parent, TableReadNowPlaying& bridge)
        : QDBusAbstractAdaptor(parent), m_bridge(bridge) {}
    // Read live from the bridge, so a client that asks gets the present state and not the last
    // published one.
    QString playbackStatus() const { return m_bridge.playbackStatus(); }
    QVariantMap metadata() const { return m_bridge.metadata(); }
    // Also serves as the minimum and maximum rate, which tells clients that the speed is fixed
    // from their side.
    double rate() const { return 1.0; }
    double volume() const { return 1.0; }
    qlonglong position() const { return 0; }
    // The adaptors outlive a detach, so the controller can be null here.
    bool canControl() const { return m_bridge.controller() != nullptr; }
    bool canSeek() const { return false; }
  public slots:
    // The bool results of the bridge are dropped: a media key without a controller does nothing
    // and reports no error to the caller.
    void PlayPause() { m_bridge.togglePlayPause(); }
    void Play() { m_bridge.play(); }
    void Pause() { m_bridge.pause(); }
    void Next() { m_bridge.next(); }
    void Previous() { m_bridge.previous(); }
    void Stop() { m_bridge.stop(); }
    // Seeking is declared unavailable by `canSeek()`, so this slot and the next stay empty.
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

  private:
    TableReadNowPlaying& m_bridge;
};

}  // namespace

TableReadNowPlaying::TableReadNowPlaying(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {}

TableReadNowPlaying::~TableReadNowPlaying() {
    // Taken off the bus before the object is deleted, so no call can reach a dying adaptor.
    if (m_registered) {
        m_bus.unregisterService(QString::fromLatin1(serviceName));
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
    }
    // The object has no parent and is owned here; deleting it deletes both adaptors, which hold a
    // reference to this bridge.
    delete m_object;
}

TableReadNowPlaying& TableReadNowPlaying::shared() {
    // Created with a placeholder connection; the flag makes the first `attach()` open the session
    // bus, so merely asking for the bridge does not touch it.
    static auto* bridge = [] {
        auto* made = new TableReadNowPlaying(QDBusConnection(QString()));
        made->m_sessionBusLater = true;
        return made;
    }();
    return *bridge;
}

// The latest controller replaces the earlier one. A failed registration is tried again on each
// later attach, reusing the same object.
void TableReadNowPlaying::attach(TableReadController& controller) {
    m_controller = &controller;
    if (m_sessionBusLater) {
        m_sessionBusLater = false;
        m_bus = QDBusConnection::sessionBus();
    }
    if (!m_registered && m_bus.isConnected()) {
        if (m_object == nullptr) {
            m_object = new QObject();
            // Both adaptors exist before the object is registered, so clients find both interfaces
            // from the start.
            new MprisRoot(m_object);
            new MprisPlayer(m_object, *this);
        }
        // The object goes first and the name second: a client that sees the name appear can query
        // the object at once.
        m_registered = m_bus.registerObject(QString::fromLatin1(objectPath), m_object) &&
                       m_bus.registerService(QString::fromLatin1(serviceName));
        if (!m_registered) {
            // The object may have been registered while the name was refused; removing it lets the
            // next attach start over. The read itself goes on without the bus.
            m_bus.unregisterObject(QString::fromLatin1(objectPath));
            qCInfo(lcNowPlaying) << "the media player could not be offered on the bus";
        }
    }
    refresh();
}

void TableReadNowPlaying::refresh() {
    publishChanges();
}

void TableReadNowPlaying::detach(TableReadController& controller) {
    // A controller that has already been replaced must not take down its successor: after
    // attaching A and then B, detaching A changes nothing.
    if (m_controller != &controller) {
        return;
    }
    m_controller = nullptr;
    if (m_registered) {
        m_bus.unregisterService(QString::fromLatin1(serviceName));
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
        m_registered = false;
    }
    // With the last values forgotten, the next attach publishes status and metadata in full, even
    // if they equal the old ones.
    m_lastStatus.clear();
    m_lastMetadata.clear();
}

QString TableReadNowPlaying::title() const {
    if (!m_controller || !m_controller->currentLine()) {
        return QStringLiteral("Table read");
    }
    const LineSegmenter::Segment& segment = m_controller->currentLine()->segment;
    // Only a dialogue segment names its character; the other kinds are shown as the narrator.
    return segment.kind() == LineSegmenter::Kind::line ? capitalizedName(segment.character())
                                                       : QStringLiteral("Narrator");
}

QString TableReadNowPlaying::artist() const {
    const QString title = m_controller ? m_controller->scriptTitle() : QString();
    return title.isEmpty() ? QStringLiteral("Vivevod") : title;
}

QString TableReadNowPlaying::playbackStatus() const {
    if (!m_controller) {
        return QStringLiteral("Stopped");
    }
    using Kind = TableReadSession::Phase::Kind;
    // MPRIS knows just three states. Waiting for a line counts as playing, while preparing counts
    // as paused.
    switch (m_controller->phase().kind) {
        case Kind::waiting:
        case Kind::playing:
            return QStringLiteral("Playing");
        case Kind::preparing:
        case Kind::paused:
            return QStringLiteral("Paused");
        case Kind::idle:
        case Kind::finished:
            break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap TableReadNowPlaying::metadata() const {
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral(
                                                    "/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
    map.insert(QStringLiteral("xesam:title"), title());
    // MPRIS defines the artist as a list of strings, hence the one-element list.
    map.insert(QStringLiteral("xesam:artist"), QStringList{artist()});
    if (m_controller && m_controller->activeSession() != nullptr) {
        const double seconds = m_controller->activeSession()->player().playlist().totalDuration;
        // MPRIS lengths are whole microseconds: 90.5 seconds becomes 90500000. Without an active
        // session the key is left out.
        map.insert(QStringLiteral("mpris:length"), qlonglong(seconds * 1e6));
    }
    return map;
}

void TableReadNowPlaying::publishChanges() {
    if (!m_registered) {
        return;
    }
    const QString status = playbackStatus();
    const QVariantMap data = metadata();
    QVariantMap changed;
    if (status != m_lastStatus) {
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    }
    // A missing length reads as an invalid QVariant, so its appearing or vanishing also counts as
    // a change. The whole map is sent then, because a client replaces the property as one value.
    if (data.value(QStringLiteral("xesam:title")) !=
            m_lastMetadata.value(QStringLiteral("xesam:title")) ||
        data.value(QStringLiteral("mpris:length")) !=
            m_lastMetadata.value(QStringLiteral("mpris:length"))) {
        changed.insert(QStringLiteral("Metadata"), data);
    }
    m_lastStatus = status;
    m_lastMetadata = data;
    if (changed.isEmpty()) {
        return;
    }
    // Qt's adaptors do not announce property changes themselves, so the standard signal is built
    // by hand. Pausing within a line sends only PlaybackStatus.
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    m_bus.send(signal);
}

// Here and in the commands below, the result says whether a controller was there to take the
// command, not whether playback changed.
bool TableReadNowPlaying::togglePlayPause() {
    if (!m_controller) {
        return false;
    }
    m_controller->togglePlayPause();
    return true;
}

bool TableReadNowPlaying::play() {
    if (!m_controller) {
        return false;
    }
    m_controller->resume();
    return true;
}

bool TableReadNowPlaying::pause() {
    if (!m_controller) {
        return false;
    }
    m_controller->pauseRun();
    return true;
}

bool TableReadNowPlaying::next() {
    if (!m_controller) {
        return false;
    }
    // Next and previous move by steps of the read, as there is no track list.
    m_controller->stepForward();
    return true;
}

bool TableReadNowPlaying::previous() {
    if (!m_controller) {
        return false;
    }
    m_controller->stepBackward();
    return true;
}

bool TableReadNowPlaying::stop() {
    if (!m_controller) {
        return false;
    }
    m_controller->endRun();
    return true;
}

}  // namespace vivevod

#include "TableReadNowPlaying.moc"
