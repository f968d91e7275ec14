/*
 * Starts a virtual X server, a private session bus, the accessibility bus launcher and the real
 * executable, then searches the accessibility tree for a line of a script the test has written.
 * Each stage supplies what the next one needs: the display number and the session bus address go
 * into the environment of the launcher and the application, and the session bus gives the address
 * of the accessibility bus. The helpers at the top ask single objects for their children and text,
 * and findLine combines them into a search. The processes are locals of the test, so they end in
 * the reverse of the order they were started.
 */
#include "ShellTestSupport.h"
// The application as a screen reader meets it: the real executable on a virtual X display,
// with a private session bus and the accessibility bus of at-spi2-core, and the editor's text
// read back over that bus the way Orca reads it.

#include "support/EndWithTest.h"
#include "support/TestRegistry.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kText = QStringLiteral("org.a11y.atspi.Text");

// The first of `names` found on the path or in the library folders at-spi2-core installs to.
QString findTool(const QStringList& names) {
    // Each name is tried everywhere before the next one, so an earlier name in a library folder
    // wins over a later name on the path. An empty result means that none was found.
    for (const QString& name : names) {
        const QString onPath = QStandardPaths::findExecutable(name);
        if (!onPath.isEmpty()) {
            return onPath;
        }
        for (const char* folder : {"/usr/libexec", "/usr/lib/at-spi2-core"}) {
            const QString path = QString::fromLatin1(folder) + QLatin1Char('/') + name;
            if (QFileInfo(path).isExecutable()) {
                return path;
            }
        }
    }
    return {};
}

// Address of one accessible object. Object paths are unique only within one bus connection, so the
// service name is needed as well.
struct Node {
    QString service;
    QString path;
};

// The children of an accessible object, over the accessibility bus.
std::vector<Node> children(QDBusConnection& bus, const Node& node) {
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                       QStringLiteral("GetChildren"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    std::vector<Node> out;
    // An error, a timeout after five seconds or an empty reply gives no children, so an object
    // that vanished during the walk is treated as a leaf and the search goes on.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return out;
    }
    // The reply is an array of (service, object path) structures, which QtDBus hands over still
    // marshalled. The argument must be const: beginStructure and endStructure have non-const
    // overloads that write instead of read.
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Node child;
        QDBusObjectPath path;
        list.beginStructure();
        list >> child.service >> path;
        list.endStructure();
        child.path = path.path();
        out.push_back(child);
    }
    list.endArray();
    return out;
}

// The whole text of an object that has one; none for the others.
std::optional<QString> textOf(QDBusConnection& bus, const Node& node) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(node.service, node.path, kText, QStringLiteral("GetText"));
    // Start and end offsets; an end of -1 stands for the end of the text.
    call << 0 << -1;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    // An object without the Text interface answers with an error. That gives nullopt, which
    // differs from an object whose text is empty.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return reply.arguments().at(0).toString();
}

// Walks the tree under the registry's desktop for an object whose text holds `line`; returns it
// with the text of its line, or nothing.
std::optional<QString> findLine(QDBusConnection& bus, const QString& line) {
    std::vector<Node> pending{{QStringLiteral("org.a11y.atspi.Registry"),
                               QStringLiteral("/org/a11y/atspi/accessible/root")}};
    QSet<QString> seen;
    // Depth first, since nodes are taken from the back. The limit of 3000 different objects ends
    // the search even if the tree keeps growing while it is walked.
    while (!pending.empty() && seen.size() < 3000) {
        const Node node = pending.back();
        pending.pop_back();
        // The same object can be queued several times before its first visit, so duplicates are
        // dropped here, when a node is taken out, and cycles end as well.
        if (seen.contains(node.service + node.path)) {
            continue;
        }
        seen.insert(node.service + node.path);
        // The text is read before the children are asked for, so a match saves the calls for
        // everything below it. The result is the object's whole text, which lets the caller check
        // how it begins.
        if (const std::optional<QString> text = textOf(bus, node); text && text->contains(line)) {
            return text;
        }
        for (const Node& child : children(bus, node)) {
            pending.push_back(child);
        }
    }
    return std::nullopt;
}

}  // namespace

class AccessibilityBusTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A process started by the test, ended with it.
    struct Started {
        QProcess process;
        Started() { vivevod::test::endWithTest(process); }
        // Runs on every way out of the test, including the early return of a failed QVERIFY. The
        // process gets five seconds to end by itself before it is killed. Because locals are
        // destroyed in reverse order, the application goes first, then the launcher, the session
        // bus and last the display they use.
        ~Started() {
            if (process.state() != QProcess::NotRunning) {
                process.terminate();
                if (!process.waitForFinished(5000)) {
                    process.kill();
                    process.waitForFinished(2000);
                }
            }
        }
    };

  private slots:
    void theEditorsLineIsExposedOverTheAccessibilityBus() {
        // Only the exact value "true" counts. There a missing Xvfb fails the test, while elsewhere
        // it is skipped with a message, so the check cannot silently drop out of CI.
        const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
        const QString xvfb = findTool({QStringLiteral("Xvfb")});
        if (xvfb.isEmpty()) {
            if (ci) {
                QFAIL(
                    "Xvfb is not installed: CI runs this check on a virtual display "
                    "(scripts/setup installs xvfb)");
            }
            QSKIP(
                "Xvfb is not installed, so there is no display to run the application on "
                "(scripts/setup installs xvfb); the accessibility bus check did not run");
        }
        const QString daemon = findTool({QStringLiteral("dbus-daemon")});
        const QString launcher = findTool({QStringLiteral("at-spi-bus-launcher")});
        // Once Xvfb is present, a missing bus tool is a failure everywhere and not a reason to
        // skip.
        QVERIFY2(!daemon.isEmpty(), "dbus-daemon is not installed (scripts/setup installs it)");
        QVERIFY2(!launcher.isEmpty(),
                 "at-spi-bus-launcher is not installed (scripts/setup installs at-spi2-core)");

        // A free display number.
        int display = 90 + int(getpid() % 400);
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) ||
               QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))) {
            ++display;
        }
        const QString displayName = QStringLiteral(":%1").arg(display);
        Started x;
        x.process.start(xvfb, {displayName, QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        QVERIFY(x.process.waitForStarted());
        // waitForStarted only tells that the process runs. The socket file shows that the server
        // has set up its display, which clients need before they can connect.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)),
                                 15000);

        Started session;
        // With --nofork the daemon stays the child that QProcess knows, so Started can end it.
        // --print-address writes the bus address to standard output, where it is read as the first
        // line.
        session.process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                       QStringLiteral("--print-address")});
        QVERIFY(session.process.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(session.process.readLine()).trimmed();
        QVERIFY(!address.isEmpty());

        // Shared by the launcher and the application: both must see the same display and session
        // bus, and the folders keep them away from the user's own files.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), displayName);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        markOnboardingComplete(m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));

        Started bridge;
        bridge.process.setProcessEnvironment(env);
        // The option brings the accessibility bus up at once instead of on demand.
        bridge.process.start(launcher, {QStringLiteral("--launch-immediately")});
        QVERIFY(bridge.process.waitForStarted());

        // The session bus says where the accessibility bus is once the launcher is up.
        QDBusConnection sessionBus =
            QDBusConnection::connectToBus(address, QStringLiteral("vivevod-test-session"));
        QVERIFY(sessionBus.isConnected());
        QString a11yAddress;
        // The call fails until the launcher owns its name on the session bus, so an empty address
        // means "not yet" and QTRY_VERIFY_WITH_TIMEOUT asks again.
        const auto askAddress = [&] {
            const QDBusMessage reply =
                sessionBus.call(QDBusMessage::createMethodCall(
                                    QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                                QDBus::Block, 2000);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                a11yAddress = reply.arguments().at(0).toString();
            }
            return !a11yAddress.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(askAddress(), 15000);

        const QString script = m_dir.filePath(QStringLiteral("Lighthouse.fountain"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("INT. LIGHTHOUSE - NIGHT\n\nMARA climbs the iron stairs.\n");
        // Closing flushes the text to disk before the application is started with this path.
        file.close();

        Started app;
        QProcessEnvironment appEnv = env;
        // xcb makes the application use the virtual display whatever platform the caller's
        // environment names. The next variable switches Qt's accessibility bridge on without a
        // running screen reader, and an inherited QT_ACCESSIBILITY is removed so that it has no
        // say.
        appEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        appEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        appEnv.insert(QStringLiteral("VIVEVOD_INSTANCE_ID"), QStringLiteral("atspi"));
        appEnv.remove(QStringLiteral("QT_ACCESSIBILITY"));
        app.process.setProcessEnvironment(appEnv);
        app.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.process.start(QStringLiteral(VIVEVOD_EXECUTABLE), {script});
        QVERIFY(app.process.waitForStarted());

        QDBusConnection a11yBus =
            QDBusConnection::connectToBus(a11yAddress, QStringLiteral("vivevod-test-a11y"));
        QVERIFY(a11yBus.isConnected());
        const QString line = QStringLiteral("MARA climbs the iron stairs.");
        std::optional<QString> found;
        // Also true once the application has ended, so a crash stops the wait at once instead of
        // using up the 30 seconds. The two checks after the wait then tell an ended process from a
        // line that was not found.
        const auto lookOrGiveUp = [&] {
            found = findLine(a11yBus, line);
            return found || app.process.state() != QProcess::Running;
        };
        QTRY_VERIFY_WITH_TIMEOUT(lookOrGiveUp(), 30000);
        QCOMPARE(app.process.state(), QProcess::Running);
        QVERIFY(found);
        // The text has to begin with the scene heading although the search was for the action
        // line, which shows that one object exposes the script across its lines.
        QVERIFY2(found->startsWith(QStringLiteral("INT. LIGHTHOUSE - NIGHT\n")),
                 qPrintable(*found));
        // QtDBus keeps named connections in a process-wide table, so they are removed by name.
        QDBusConnection::disconnectFromBus(QStringLiteral("vivevod-test-a11y"));
        QDBusConnection::disconnectFromBus(QStringLiteral("vivevod-test-session"));
    }
};

VIVEVOD_REGISTER_TEST(AccessibilityBusTest);
#include "AccessibilityBusTest.moc"
