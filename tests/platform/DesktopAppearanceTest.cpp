/*
 * Checks that DesktopAppearance reads colour scheme and reduced motion from a settings portal and
 * follows its changes, with no need of a real desktop. A private dbus-daemon is started, a fake
 * portal is registered on it from one connection, and the readers under test use a second. The
 * tests change the portal's table from the main thread while its slot answers on another thread.
 * That table outlives each test function, so the order of the functions matters.
 */
#include "platform/DesktopAppearance.h"
#include "support/CiSkip.h"
#include "support/EndWithTest.h"
#include "support/TestRegistry.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <map>

using namespace vivevod;

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// A settings portal of the test's own: answers ReadOne from its table (an unknown setting is
// the portal's "not found" error) and announces changes with SettingChanged. It lives on a thread
// of its own, so that the reader's blocking calls from the main thread get their answers.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // Changes the table silently: a reader that already exists gets no signal. Use announce() when
    // a live reader must notice.
    void set(const QString& nameSpace, const QString& key, const QVariant& value) {
        QMutexLocker lock(&m_mutex);
        m_values[{nameSpace, key}] = value;
    }
    void unset(const QString& nameSpace, const QString& key) {
        QMutexLocker lock(&m_mutex);
        m_values.erase({nameSpace, key});
    }
    // Stores the value before sending, so a reader that asks again on receiving the signal gets
    // the new one. set() has released the mutex by the time the message goes out.
    void announce(const QString& nameSpace, const QString& key, const QVariant& value) {
        set(nameSpace, key, value);
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface,
                                                         QStringLiteral("SettingChanged"));
        // The QDBusVariant wrapper makes the third argument a D-Bus variant; a bare value would be
        // sent under its own type and change the signal's signature.
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

  public slots:
    // Qt fills in the trailing QDBusMessage itself, so callers on the bus pass just the two
    // strings. The slot needs it to build an error reply.
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key,
                         const QDBusMessage& message) {
        QMutexLocker lock(&m_mutex);
        const auto it = m_values.find({nameSpace, key});
        if (it == m_values.end()) {
            // Marking the reply as delayed stops Qt from sending the return value, leaving the
            // error as the one answer to this call. The empty variant returned below never reaches
            // the caller.
            message.setDelayedReply(true);
            m_bus.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                         QStringLiteral("Requested setting not found")));
            return {};
        }
        return QDBusVariant(it->second);
    }

  private:
    QDBusConnection m_bus;
    // Guards m_values, which the main thread writes while ReadOne reads it on the portal's thread.
    QMutex m_mutex;
    std::map<std::pair<QString, QString>, QVariant> m_values;
};

}  // namespace

// The desktop's preferences as the portal on a private session bus gives them.
class DesktopAppearanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QProcess m_bus;
    QString m_address;
    QThread m_portalThread;
    FakePortal* m_portal = nullptr;

    // Qt keeps connections by name, so later calls return the connection opened by the first one.
    QDBusConnection client() {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("appearance-client"));
    }

  private slots:
    void initTestCase() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            VIVEVOD_SKIP_UNLESS_CI("dbus-daemon is not installed");
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_bus.setProcessEnvironment(environment);
        vivevod::test::endWithTest(m_bus);
        // Without forking, the daemon stays the direct child that cleanupTestCase kills. It prints
        // its address to standard output, where readLine picks it up.
        m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted(5000));
        // A started process may not have printed anything yet, so wait for output before reading
        // the address.
        QVERIFY(m_bus.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        QVERIFY(!m_address.isEmpty());

        QDBusConnection portalBus =
            QDBusConnection::connectToBus(m_address, QStringLiteral("appearance-portal"));
        QVERIFY(portalBus.isConnected());
        m_portal = new FakePortal(portalBus);
        // Moving requires an object without a parent, hence the explicit delete in
        // cleanupTestCase.
        m_portal->moveToThread(&m_portalThread);
        m_portalThread.start();
        // The object is registered before the service name, so whoever sees the name can already
        // call it. ReadOne is exported as a slot; set, unset and announce are plain methods and
        // stay off the bus.
        QVERIFY(portalBus.registerObject(portalPath, m_portal, QDBusConnection::ExportAllSlots));
        QVERIFY(portalBus.registerService(portalService));
    }
    void cleanupTestCase() {
        // The thread must have ended before the portal is deleted from the main thread. If
        // initTestCase stopped early, quitting an unstarted thread and deleting a null pointer do
        // nothing.
        m_portalThread.quit();
        m_portalThread.wait();
        delete m_portal;
        QDBusConnection::disconnectFromBus(QStringLiteral("appearance-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("appearance-portal"));
        m_bus.kill();
        m_bus.waitForFinished(3000);
    }

    void colorSchemeValues() {
        QCOMPARE(DesktopAppearance::prefersDarkFromColorScheme(1), std::optional<bool>(true));
        QCOMPARE(DesktopAppearance::prefersDarkFromColorScheme(2), std::optional<bool>(false));
        // Both 0 and the unknown value 7 yield no preference, which is distinct from false, the
        // answer for 2.
        QCOMPARE(DesktopAppearance::prefersDarkFromColorScheme(0), std::nullopt);
        QCOMPARE(DesktopAppearance::prefersDarkFromColorScheme(7), std::nullopt);
    }

    // What the portal holds at start is read at once; a change it announces is followed, and
    // told only when the preference it feeds changes.
    void readsAndFollowsThePortal() {
        const QString appearance = QStringLiteral("org.freedesktop.appearance");
        m_portal->set(appearance, QStringLiteral("color-scheme"), 1u);
        m_portal->set(appearance, QStringLiteral("reduced-motion"), 0u);
        DesktopAppearance desktop(client());
        QCOMPARE(desktop.prefersDark(), std::optional<bool>(true));
        QVERIFY(!desktop.prefersReducedMotion());

        // The spies are attached after construction, so the initial read is not counted, just the
        // changes that follow.
        QSignalSpy colour(&desktop, &DesktopAppearance::preferenceChanged);
        QSignalSpy motion(&desktop, &DesktopAppearance::motionPreferenceChanged);
        m_portal->announce(appearance, QStringLiteral("reduced-motion"), 1u);
        // The signal travels through the daemon, so the new value arrives some time after
        // announce() returns; the QTRY macros run the event loop until it does.
        QTRY_VERIFY(desktop.prefersReducedMotion());
        QCOMPARE(motion.count(), 1);
        m_portal->announce(appearance, QStringLiteral("color-scheme"), 2u);
        QTRY_COMPARE(desktop.prefersDark(), std::optional<bool>(false));
        QCOMPARE(colour.count(), 1);
        // Still 1 from the earlier motion change: a colour change must not emit the motion signal.
        QCOMPARE(motion.count(), 1);
        // A value of the wrong type states no preference.
        m_portal->announce(appearance, QStringLiteral("color-scheme"), QStringLiteral("dark"));
        QTRY_COMPARE(desktop.prefersDark(), std::nullopt);
    }

    // A portal without "reduced-motion" gives GNOME's switch: animations off is reduced motion.
    void olderPortalsGiveGnomesAnimationSwitch() {
        const QString gnome = QStringLiteral("org.gnome.desktop.interface");
        QDBusConnection bus = client();
        {
            m_portal->set(gnome, QStringLiteral("enable-animations"), false);
            DesktopAppearance desktop(bus);
            // The table still holds "reduced-motion" 1 from the test before: it wins.
            QVERIFY(desktop.prefersReducedMotion());
        }
        // From here ReadOne answers "not found" for this key, which makes the reader turn to the
        // GNOME setting.
        m_portal->unset(QStringLiteral("org.freedesktop.appearance"),
                        QStringLiteral("reduced-motion"));
        m_portal->set(gnome, QStringLiteral("enable-animations"), true);
        // A fresh reader is needed because unset() and set() send no signal. With animations on,
        // it starts without reduced motion, so the announcement below has to flip it.
        DesktopAppearance desktop(bus);
        QVERIFY(!desktop.prefersReducedMotion());
        m_portal->announce(gnome, QStringLiteral("enable-animations"), false);
        QTRY_VERIFY(desktop.prefersReducedMotion());
    }
};

VIVEVOD_REGISTER_TEST(DesktopAppearanceTest);
#include "DesktopAppearanceTest.moc"
