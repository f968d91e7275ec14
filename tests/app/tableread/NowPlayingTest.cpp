/*
 * Starts a private D-Bus daemon, opens two document windows whose reads play into a null audio
 * sink, and presses the media keys as a second bus client would. The player is exported on one
 * connection and called from another, so a key travels through the daemon to the bridge and on to
 * a controller, whose phase the test then polls. The daemon's address, read in initTestCase, is
 * what both connections need. The last case needs no bus and checks what the bridge reports
 * without a read.
 */
#include "SystemVoiceProvider.h"
#include "TableReadTestSupport.h"
#include "editor/chrome/EditorHost.h"
#include "editor/engine/EditorEngine.h"
#include "editor/view/EditorCanvas.h"
#include "support/CiSkip.h"
#include "support/EndWithTest.h"
#include "support/NullAudioSink.h"
#include "support/TestRegistry.h"
#include "tableread/TableReadController.h"
#include "tableread/TableReadDisplay.h"
#include "tableread/TableReadNowPlaying.h"
#include "tableread/TableReadWindows.h"
#include "window/ContentView.h"

#include <QAudioDevice>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace vivevod;
using namespace vivevod::tableread_test;
using PhaseKind = TableReadSession::Phase::Kind;

// The media keys over a private session bus: the MPRIS player shows the read of the window the
// writer works in, and PlayPause, Next and Stop act on that read only.
class NowPlayingTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Runs from initTestCase to cleanupTestCase as a direct child, since --nofork keeps the daemon
    // in the process that kill() reaches.
    QProcess m_bus;
    // The daemon's first line of output; empty until initTestCase has read it.
    QString m_address;

    // Built on the first call and shared from then on. initTestCase makes that call, so the sink
    // is there before a case asks for the default audio output.
    static test::NullAudioSink& sink() {
        static test::NullAudioSink server;
        return server;
    }

    // Blocks on the provider once and keeps the answer for later calls. A lookup without a result
    // and an empty list both count as no voices.
    static bool haveVoices() {
        static const bool have = [] {
            SystemVoiceProvider provider(std::vector<QString>{QStringLiteral("en")}, 1.0);
            const auto voices = QCoro::waitFor(provider.voices());
            return voices && !voices->empty();
        }();
        return have;
    }

    // Plain pointers that free nothing: the test that opened the window deletes the view itself.
    struct Window {
        ContentView* view = nullptr;
        TableReadController* controller = nullptr;
    };

    // Attaches the view before asking for its controller, then waits until the text has arrived,
    // taken as more than 20 characters. A timeout only warns, so the caller still gets a window,
    // perhaps without its script.
    static Window open(World& world, TableReadWindows& windows, const QString& name) {
        Window w;
        w.view = new ContentView(world.environment(), {});
        windows.attach(*w.view);
        w.controller = TableReadWindows::controller(*w.view);
        EditorCanvas* canvas = w.view->editorHost()->editor();
        w.view->resize(800, 600);
        w.view->show();
        w.view->session().openDocument(world.write(name, twoScenes()));
        if (!QTest::qWaitFor(
                [&] { return partsOf(*canvas).document->textStorage().string().size() > 20; },
                5000)) {
            qWarning("the window did not load");
        }
        return w;
    }

    // The bus calls let the event loop run: the player answers from this very thread.
    static QDBusMessage callPlayer(QDBusConnection& bus, const QString& interface,
                                   const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QString::fromLatin1(TableReadNowPlaying::serviceName),
            QString::fromLatin1(TableReadNowPlaying::objectPath), interface, method);
        message.setArguments(arguments);
        // A timeout or a refusal comes back as an error message, not as a reply, which is why the
        // callers look at the type first.
        return bus.call(message, QDBus::BlockWithGui, 5000);
    }

    // Get wraps the value in a D-Bus variant, unwrapped here. A failed call gives an invalid
    // QVariant whose text is empty, so a polling comparison just tries again.
    static QVariant property(QDBusConnection& bus, const QString& name) {
        const QDBusMessage reply = callPlayer(
            bus, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            {QStringLiteral("org.mpris.MediaPlayer2.Player"), name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // True means the player answered the call, not that the read has changed; the test polls the
    // controller for that.
    static bool key(QDBusConnection& bus, const QString& method) {
        return callPlayer(bus, QStringLiteral("org.mpris.MediaPlayer2.Player"), method).type() ==
               QDBusMessage::ReplyMessage;
    }

  private slots:
    void initTestCase() {
        sink();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            VIVEVOD_SKIP_UNLESS_CI("dbus-daemon is not installed");
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The daemon gets the temporary folder as its runtime directory and no inherited bus
        // address, which keeps it apart from the desktop's own session.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_bus.setProcessEnvironment(environment);
        vivevod::test::endWithTest(m_bus);
        m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted(5000));
        // The address goes to standard output, descriptor 1, so the first readable output shows
        // that there is a bus to connect to.
        QVERIFY(m_bus.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase() {
        // Both connections are dropped by name while the daemon still runs; only then is it killed
        // and waited for.
        QDBusConnection::disconnectFromBus(QStringLiteral("now-playing-app"));
        QDBusConnection::disconnectFromBus(QStringLiteral("now-playing-keys"));
        m_bus.kill();
        m_bus.waitForFinished(3000);
    }

    void init() { TableReadDisplay::reduceMotionOverride() = true; }
    void cleanup() { TableReadDisplay::reduceMotionOverride() = std::nullopt; }

    void mediaKeysActOnTheActiveWindowsReadOnly() {
        if (!sink().isReady() || QMediaDevices::defaultAudioOutput().isNull()) {
            VIVEVOD_SKIP_UNLESS_CI(qPrintable("no audio output: " + sink().whyNot()));
        }
        if (!haveVoices()) {
            VIVEVOD_SKIP_UNLESS_CI("no English espeak-ng voice is installed");
        }
        QDBusConnection appBus =
            QDBusConnection::connectToBus(m_address, QStringLiteral("now-playing-app"));
        QDBusConnection keys =
            QDBusConnection::connectToBus(m_address, QStringLiteral("now-playing-keys"));
        QVERIFY(appBus.isConnected());
        QVERIFY(keys.isConnected());
        // Declared before the windows that get its address, so it is destroyed after them.
        TableReadNowPlaying bridge(appBus);

        World world;
        TableReadWindows windows(world.defaults);
        const QString cacheRoot = world.path(QStringLiteral("cache"));
        // The on-device factories with the cache moved into the test's own folder. The path is
        // captured by value at both levels because the lambdas are called later.
        windows.setFactories([cacheRoot] {
            TableReadFactories factories = TableReadFactories::onDevice();
            factories.cache = [cacheRoot] {
                return VoiceCache::forRoot(cacheRoot,
                                           [] { return QDateTime::currentDateTimeUtc(); });
            };
            return factories;
        });
        windows.setNowPlaying(&bridge);
        Window a = open(world, windows, QStringLiteral("a.fountain"));
        Window b = open(world, windows, QStringLiteral("b.fountain"));
        // Open windows alone do not put the player on the bus; a read has to start.
        QVERIFY(!bridge.isRegistered());

        a.controller->activate(TableReadScope::wholeScript());
        QTRY_COMPARE_WITH_TIMEOUT(a.controller->phase().kind, PhaseKind::playing, 30000);
        QCOMPARE(bridge.controller(), a.controller);
        b.controller->activate(TableReadScope::wholeScript());
        QTRY_COMPARE_WITH_TIMEOUT(b.controller->phase().kind, PhaseKind::playing, 30000);
        // The read started last is the one shown.
        QCOMPARE(bridge.controller(), b.controller);
        QVERIFY(bridge.isRegistered());
        QTRY_COMPARE(property(keys, QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Playing"));
        const QVariant metadata = property(keys, QStringLiteral("Metadata"));
        QVERIFY(metadata.isValid());

        QVERIFY(key(keys, QStringLiteral("PlayPause")));
        QTRY_COMPARE(b.controller->phase().kind, PhaseKind::paused);
        // Checked after b has paused, when a key that also reached a would have had time to show.
        QCOMPARE(a.controller->phase().kind, PhaseKind::playing);
        QTRY_COMPARE(property(keys, QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Paused"));

        QTRY_VERIFY(b.controller->currentLine().has_value());
        // A copy, since the current line is replaced when Next takes effect.
        const LineSegmenter::Segment before = b.controller->currentLine()->segment;
        QVERIFY(key(keys, QStringLiteral("Next")));
        QTRY_VERIFY(b.controller->currentLine() &&
                    !(b.controller->currentLine()->segment == before));

        QVERIFY(key(keys, QStringLiteral("Stop")));
        // Stop ends b alone. The bridge does not fall back to a, although a is still active: it
        // leaves the bus and holds no controller.
        QTRY_VERIFY(!b.controller->isActive());
        QVERIFY(a.controller->isActive());
        QVERIFY(!bridge.isRegistered());
        QCOMPARE(bridge.controller(), nullptr);

        a.controller->endRun();
        delete a.view;
        delete b.view;
    }

    // The display's texts: the speaker of the line, "Narrator" for narration, the script's
    // title or "Vivevod".
    void showsTheSpeakerAndTheTitle() {
        // A connection name that was never opened gives a disconnected object. With no read to act
        // on, the two commands return false and the texts are the defaults.
        TableReadNowPlaying bridge(QDBusConnection(QStringLiteral("not-connected")));
        QCOMPARE(bridge.title(), QStringLiteral("Table read"));
        QCOMPARE(bridge.artist(), QStringLiteral("Vivevod"));
        QCOMPARE(bridge.playbackStatus(), QStringLiteral("Stopped"));
        QVERIFY(!bridge.togglePlayPause());
        QVERIFY(!bridge.stop());
    }
};

VIVEVOD_REGISTER_TEST(NowPlayingTest);
#include "NowPlayingTest.moc"
