#include "E2EHarness.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace vivevod::e2e {
namespace {

// Serves two purposes: the interface on which the tree calls are made, and the first argument of
// the Properties call that reads a node's name or description.
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

// Looks on PATH first and then in two folders where distributions keep helper daemons that are not
// meant to be typed by hand, such as at-spi-bus-launcher. An empty string means the tool was found
// nowhere, and callers turn that into their reason for failing.
QString findTool(const QString& name) {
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
    return {};
}

}  // namespace

// Tests the condition before the clock, so a condition that already holds succeeds even with a
// limit of 0. The limit is looked at only between tests: a condition that blocks on bus calls for
// two seconds can overrun it by that much.
bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        // Keeps this thread's event loop turning while it waits. Without it a network reply, as
        // awaited in ServiceProcess::control(), would never be seen to finish.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

// A file that cannot be opened, for instance because nothing has been logged yet, gives an empty
// list. Blank lines are skipped, which also drops the empty piece after the last newline; a line
// that does not parse as an object becomes an empty object and still counts as an entry.
std::vector<QJsonObject> readJsonLines(const QString& path) {
    std::vector<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return lines;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            lines.push_back(QJsonDocument::fromJson(line).object());
        }
    }
    return lines;
}

// --- Child

bool Child::start(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment, QProcess::ProcessChannelMode channels) {
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(channels);
    // Where a desktop starts programs: the home folder, never the test's own folder.
    if (environment.contains(QStringLiteral("HOME"))) {
        m_process.setWorkingDirectory(environment.value(QStringLiteral("HOME")));
    }
    // The modifier runs in the forked child just before the program replaces it, and both settings
    // survive that step. The new group's id equals the child's process id, which is what lets
    // stop() address the whole group as the negative of m_pid.
    m_process.setChildProcessModifier([] {
        // A group of its own, so that stop() reaches whatever it starts in turn, and death with
        // the test process whatever way that ends.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(10000)) {
        return false;
    }
    // Kept separately because QProcess reports 0 as the process id once the program has ended,
    // while stop() still needs the number to reach processes left behind in the group.
    m_pid = m_process.processId();
    return true;
}

// Asks the group to end with SIGTERM, waits graceMs, and then kills it. Even when the main process
// has already ended by itself, the group still gets the final SIGKILL.
void Child::stop(int graceMs) {
    // The guard matters beyond saving work: a kill() on process id 0 would signal the test's own
    // process group.
    if (m_pid <= 0) {
        return;
    }
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(-pid_t(m_pid), SIGTERM);
        if (!m_process.waitForFinished(graceMs)) {
            ::kill(-pid_t(m_pid), SIGKILL);
            m_process.waitForFinished(3000);
        }
    }
    // What the process left running in its group.
    ::kill(-pid_t(m_pid), SIGKILL);
    // Forgets the id, so that a second stop() or a late signal() does nothing rather than hitting
    // an unrelated process that has been given the same number since.
    m_pid = 0;
}

// Reaches the process alone and not its group, unlike stop().
void Child::signal(int signal) {
    if (m_pid > 0) {
        ::kill(pid_t(m_pid), signal);
    }
}

// Lines that do not match are consumed and dropped, so a later call cannot find them. An empty
// prefix accepts whichever line comes first. The prefix is compared after surrounding white space
// has been trimmed.
std::optional<QString> Child::readLineStartingWith(const QString& prefix, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith(prefix)) {
                return line;
            }
        }
        // Checked after the buffered lines have been read, so the last words of a process that has
        // just ended are still considered before giving up.
        if (m_process.state() != QProcess::Running) {
            return std::nullopt;
        }
        // Waits in slices of at most 100 ms, so that the time limit and the end of the process are
        // both noticed soon.
        m_process.waitForReadyRead(100);
    }
    return std::nullopt;
}

// --- VirtualDisplay

bool VirtualDisplay::start(QString* why) {
    // The tools are looked for before anything is started, so a machine that lacks one gets a
    // reason naming it instead of a vague failure halfway through.
    const QString xvfb = findTool(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        *why = QStringLiteral("Xvfb is not installed (scripts/setup installs xvfb)");
        return false;
    }
    if (findTool(QStringLiteral("xdotool")).isEmpty()) {
        *why = QStringLiteral("xdotool is not installed (scripts/setup installs it)");
        return false;
    }
    const QString openbox = findTool(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        *why = QStringLiteral("openbox is not installed (scripts/setup installs it)");
        return false;
    }
    // The server picks a free display itself and says which once it takes connections (its
    // lock files are made atomically, so tests starting servers at the same time never share
    // one).
    if (!m_server.start(
            xvfb,
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp")},
            QProcessEnvironment::systemEnvironment(), QProcess::ForwardedErrorChannel)) {
        *why = QStringLiteral("Xvfb did not start");
        return false;
    }
    // With -displayfd 1 the server writes its display number to standard output, so the first line
    // is the answer and the empty prefix takes it. Error output is forwarded elsewhere and cannot
    // be mistaken for the number.
    const std::optional<QString> number = m_server.readLineStartingWith(QString(), 15000);
    bool isNumber = false;
    if (number) {
        number->toInt(&isNumber);
    }
    if (!isNumber || !m_server.isRunning()) {
        *why = QStringLiteral("Xvfb did not say which display it took");
        return false;
    }
    // A server that answered 5 becomes display ":5", the form that DISPLAY and the screen grabber
    // take.
    const QString name = QLatin1Char(':') + *number;
    m_name = name;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    // The window manager gets a home and configuration folder of its own and no session bus
    // address, so neither the settings nor the desktop session of whoever runs the tests affects
    // how windows are placed.
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // A running process does not yet mean a working window manager. xdotool's search exits with 0
    // only when it finds a window of the class Openbox, and that serves here as the sign that
    // openbox has connected to the display.
    const auto managed = [&] {
        QProcess search;
        search.setProcessEnvironment(env);
        search.start(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("Openbox")});
        return search.waitForFinished(5000) && search.exitCode() == 0;
    };
    // The wait also ends when openbox dies, so a crash does not cost the full 15 seconds. That is
    // why isRunning() is asked once more afterwards: it tells the two ways of ending apart.
    if (!m_windowManager.start(openbox, {}, env) ||
        !waitUntil([&] { return managed() || !m_windowManager.isRunning(); }, 15000) ||
        !m_windowManager.isRunning()) {
        *why = QStringLiteral("the window manager (openbox) did not start");
        return false;
    }
    return true;
}

QImage VirtualDisplay::grab() const {
    // FFmpeg's screen grabber reads the screen's pixels as they are; xwd assembles its image
    // window by window and shows windows with a colormap of their own (every Qt window) black.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("screen.png"));
    QProcess capture;
    capture.start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                   QStringLiteral("-f"), QStringLiteral("x11grab"), QStringLiteral("-i"), m_name,
                   QStringLiteral("-frames:v"), QStringLiteral("1"), png});
    // A missing ffmpeg, a timeout and a failed capture all give a null image, which
    // saveScreenshot() reports as false.
    if (!capture.waitForFinished(20000) || capture.exitCode() != 0) {
        return {};
    }
    // The image is read into memory here, before the temporary folder and the file in it disappear
    // at the end of the function.
    return QImage(png);
}

bool VirtualDisplay::saveScreenshot(const QString& path) const {
    const QImage image = grab();
    return !image.isNull() && image.save(path);
}

// --- ServiceProcess

bool ServiceProcess::start(QStringList extra) {
    // The service takes its arguments by position: the kind, the state folder, then optionally the
    // port, then the extras.
    QStringList arguments{
        m_kind == Kind::backend ? QStringLiteral("backend") : QStringLiteral("analytics"), m_state};
    // On a first start without extras the port is left out. Once a port is known it is passed
    // again, so a service started after kill() is asked for the address that a computer's services
    // file already names. With extras the port has to be present to hold its position, even as 0.
    if (m_port != 0 || !extra.isEmpty()) {
        arguments.append(QString::number(m_port));
    }
    arguments.append(extra);
    if (!m_child.start(QStringLiteral(VIVEVOD_E2E_SERVICES), arguments,
                       QProcessEnvironment::systemEnvironment())) {
        return false;
    }
    m_child.process().setReadChannel(QProcess::StandardOutput);
    const std::optional<QString> line =
        m_child.readLineStartingWith(QStringLiteral("PORT "), 15000);
    if (!line) {
        return false;
    }
    // For the line "PORT 40123", mid(5) leaves "40123" and the port becomes 40123. Text that is
    // not a number converts to 0, which makes the start fail.
    m_port = quint16(line->mid(5).toUInt());
    return m_port != 0;
}

// Ends the service abruptly, with no chance to tidy up. The wait collects the dead process before
// stop() clears its group and its id. m_port is kept for the next start().
void ServiceProcess::kill() {
    m_child.signal(SIGKILL);
    m_child.process().waitForFinished(5000);
    m_child.stop();
}

// Reads the file afresh at each call, so it shows what has been logged so far and still works
// after the service has been stopped.
std::vector<QJsonObject> ServiceProcess::log() const {
    return readJsonLines(QDir(m_state).filePath(m_kind == Kind::backend
                                                    ? QStringLiteral("requests.jsonl")
                                                    : QStringLiteral("batches.jsonl")));
}

// The path has to match exactly, and an empty method accepts any. The order of the log is kept, so
// callers can rely on the sequence of requests as well as on their number.
std::vector<QJsonObject> ServiceProcess::requests(const QString& path,
                                                  const QString& method) const {
    std::vector<QJsonObject> found;
    for (const QJsonObject& line : log()) {
        if (line.value(QStringLiteral("path")).toString() == path &&
            (method.isEmpty() || line.value(QStringLiteral("method")).toString() == method)) {
            found.push_back(line);
        }
    }
    return found;
}

bool ServiceProcess::control(const QByteArray& method, const QString& path,
                             const QByteArray& body) const {
    QNetworkAccessManager network;
    QNetworkRequest request(origin().resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    // The result is not needed here. A reply that has not finished in time, or that never reached
    // the service, has no status attribute; that reads as 0 and falls outside the range from 200
    // to 299.
    waitUntil([reply] { return reply->isFinished(); }, 10000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status >= 200 && status < 300;
}

QByteArray servicesConfiguration(const QUrl& backend, const std::optional<QUrl>& analytics) {
    const QString origin = backend.toString();
    const auto environment = [&](const QString& project, const QString& sender) {
        QJsonObject registration;
        // For the sender 100000000000 this gives "1:100000000000:linux:editor". Both registrations
        // below share this one object, including its id.
        registration[QStringLiteral("appId")] = QStringLiteral("1:%1:linux:editor").arg(sender);
        registration[QStringLiteral("apiKey")] = QStringLiteral("fake-api-key");
        QJsonObject registrations;
        registrations[QStringLiteral("editor")] = registration;
        registrations[QStringLiteral("companion")] = registration;
        QJsonObject object;
        object[QStringLiteral("projectId")] = project;
        object[QStringLiteral("senderId")] = sender;
        object[QStringLiteral("storageBucket")] = project + QStringLiteral(".test");
        // The sign-in page's site is the backend too: the application asks it whether it
        // answers before it sends the browser there.
        object[QStringLiteral("webOrigin")] = origin;
        object[QStringLiteral("apiOrigin")] = origin;
        object[QStringLiteral("identityBase")] = origin;
        object[QStringLiteral("secureTokenBase")] = origin;
        object[QStringLiteral("functionsBase")] = origin;
        object[QStringLiteral("registrations")] = registrations;
        return object;
    };
    QJsonObject environments;
    environments[QStringLiteral("production")] =
        environment(QStringLiteral("e2e-prod"), QStringLiteral("100000000000"));
    environments[QStringLiteral("development")] =
        environment(QStringLiteral("e2e-dev"), QStringLiteral("100000000001"));
    QJsonObject root;
    root[QStringLiteral("client")] = QStringLiteral("linux");
    root[QStringLiteral("companionBundleId")] = QStringLiteral("ziri.roredodaz.vivevod.companion");
    root[QStringLiteral("environments")] = environments;
    if (analytics) {
        QJsonObject sink;
        sink[QStringLiteral("projectKey")] = QStringLiteral("fake-analytics-key");
        sink[QStringLiteral("host")] = analytics->toString();
        root[QStringLiteral("analytics")] = sink;
    }
    return QJsonDocument(root).toJson();
}

// --- Computer

Computer::~Computer() {
    // Taken down in the reverse of the order of starting: first the application, which uses
    // everything else, then this process's own connection, then the helpers, and the session bus
    // last because the others depend on it.
    m_app.stop();
    if (m_a11y) {
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
    m_a11yLauncher.stop();
    m_audio.stop();
    m_keyring.stop();
    m_bus.stop();
}

bool Computer::start(const VirtualDisplay& display, const ServiceProcess& backend,
                     const ServiceProcess* analytics, QString* why) {
    // Only the address is kept, for saveEvidence(), so the display has to outlive this object.
    // Declaring it earlier in the test ensures that.
    m_display = &display;
    const QString busDaemon = findTool(QStringLiteral("dbus-daemon"));
    const QString keyringDaemon = findTool(QStringLiteral("gnome-keyring-daemon"));
    const QString launcher = findTool(QStringLiteral("at-spi-bus-launcher"));
    if (busDaemon.isEmpty() || keyringDaemon.isEmpty() || launcher.isEmpty()) {
        *why = QStringLiteral(
            "dbus-daemon, gnome-keyring-daemon or at-spi-bus-launcher is missing (scripts/setup "
            "installs them)");
        return false;
    }
    // Every folder used below lies under this temporary home, so two computers in one test share
    // no files, settings or keyring.
    if (!m_home.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    const QDir home(m_home.path());
    for (const char* folder : {"run", "config", "data", "cache", "state", "bin", "Documents"}) {
        home.mkpath(QString::fromLatin1(folder));
    }
    // Programs expect the runtime folder to be open to its owner alone, and some refuse or
    // complain about one with wider permissions.
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The stand-in browser, as the desktop's "xdg-open".
    QFile::link(QStringLiteral(VIVEVOD_E2E_BROWSER), home.filePath(QStringLiteral("bin/xdg-open")));
    QFile services(home.filePath(QStringLiteral("services.json")));
    if (!services.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("cannot write the services file");
        return false;
    }
    // Written and closed before any program starts, so the application finds a complete file. The
    // backend has to be running already, since its origin, port included, is fixed here.
    services.write(servicesConfiguration(
        backend.origin(), analytics ? std::optional<QUrl>(analytics->origin()) : std::nullopt));
    services.close();

    // Starts from the environment of the test run and takes out what would tie the programs to the
    // surrounding desktop: its session bus, Wayland display and session manager, and Qt settings
    // meant for the test process itself.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "QT_ACCESSIBILITY",
                                 "WAYLAND_DISPLAY", "SESSION_MANAGER", "XDG_SESSION_TYPE"}) {
        env.remove(QString::fromLatin1(variable));
    }
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("PATH"),
               home.filePath(QStringLiteral("bin")) + QLatin1Char(':') + env.value("PATH"));
    env.insert(QStringLiteral("VIVEVOD_E2E_SERVICES"), services.fileName());
    env.insert(QStringLiteral("VIVEVOD_E2E_BACKEND"), backend.origin().toString());
    env.insert(QStringLiteral("VIVEVOD_E2E_BROWSER_LOG"), browserLog());
    env.insert(QStringLiteral("VIVEVOD_INSTANCE_ID"), QStringLiteral("e2e-") + m_name);
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("0"));
    m_environment = env;

    if (!m_bus.start(busDaemon,
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")},
                     env)) {
        *why = QStringLiteral("the session bus did not start");
        return false;
    }
    m_bus.process().setReadChannel(QProcess::StandardOutput);
    // The daemon prints its address once it is ready for connections, so this read doubles as the
    // wait for readiness.
    if (!m_bus.process().waitForReadyRead(10000)) {
        *why = QStringLiteral("the session bus gave no address");
        return false;
    }
    m_busAddress = QString::fromUtf8(m_bus.process().readLine()).trimmed();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // Stored a second time because m_environment is a separate value and does not follow later
    // changes to env. Without this, launch(), runVerb() and startAudio() would run their programs
    // without the session bus address.
    m_environment = env;

    if (!m_keyring.start(keyringDaemon,
                         {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                          QStringLiteral("--components=secrets")},
                         env)) {
        *why = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // With --unlock the daemon reads the keyring password from standard input until the input
    // ends. Closing the channel is what ends it; left open, the daemon would go on waiting. No
    // newline is sent, since it would count as part of the password.
    m_keyring.process().write("throwaway-e2e-password");
    m_keyring.process().closeWriteChannel();
    if (!m_a11yLauncher.start(launcher, {QStringLiteral("--launch-immediately")}, env)) {
        *why = QStringLiteral("at-spi-bus-launcher did not start");
        return false;
    }

    // A short-lived connection, used just to see that the helpers are up. QDBusConnection finds
    // connections by name within the process, so the computer's name is part of it to keep two
    // computers apart.
    m_connectionName = QStringLiteral("e2e-session-") + m_name;
    QDBusConnection session = QDBusConnection::connectToBus(m_busAddress, m_connectionName);
    const auto ask = [&](const QString& service, const QString& path, const QString& interface,
                         const QString& method) {
        const QDBusMessage reply = session.call(
            QDBusMessage::createMethodCall(service, path, interface, method), QDBus::Block, 2000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                   ? reply.arguments().at(0)
                   : QVariant();
    };
    // Asks the bus who owns the name instead of calling the Secret Service itself. A call to a
    // name without an owner can make the bus start a service for it, and that might not be the
    // daemon unlocked above.
    const bool secrets = waitUntil(
        [&] {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
            call << QStringLiteral("org.freedesktop.secrets");
            const QDBusMessage reply = session.call(call, QDBus::Block, 2000);
            return reply.type() == QDBusMessage::ReplyMessage &&
                   reply.arguments().value(0).toBool();
        },
        15000);
    // The accessibility bus is separate from the session bus, and its address comes from the
    // launcher. While the launcher is not ready, ask() yields an invalid value, which reads as an
    // empty string and keeps the wait going.
    const bool a11y = waitUntil(
        [&] {
            m_a11yAddress = ask(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"))
                                .toString();
            return !m_a11yAddress.isEmpty();
        },
        15000);
    // Closed before the two results are examined, so the failing returns leave no connection
    // behind. m_connectionName is then reused for the accessibility connection, the one the
    // destructor closes.
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (!secrets) {
        *why = QStringLiteral("the Secret Service did not appear on the session bus");
        return false;
    }
    if (!a11y) {
        *why = QStringLiteral("the accessibility bus did not start");
        return false;
    }
    m_connectionName = QStringLiteral("e2e-a11y-") + m_name;
    m_a11y = QDBusConnection::connectToBus(m_a11yAddress, m_connectionName);
    if (!m_a11y->isConnected()) {
        *why = QStringLiteral("cannot reach the accessibility bus");
        return false;
    }
    // The registry starts on its first call; an application that starts before it answers may
    // never be listed, so it has to answer first.
    const bool registry = waitUntil(
        [&] {
            const QDBusMessage reply = m_a11y->call(
                QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                               QStringLiteral("/org/a11y/atspi/accessible/root"),
                                               kAccessible, QStringLiteral("GetChildren")),
                QDBus::Block, 2000);
            // Any proper reply will do, and an empty list of children is the normal one, as no
            // application has started yet.
            return reply.type() == QDBusMessage::ReplyMessage;
        },
        15000);
    if (!registry) {
        *why = QStringLiteral("the accessibility registry did not answer");
        return false;
    }
    return true;
}

// Belongs between start() and launch(): it needs the runtime folder and the environment that
// start() prepares, and the application learns of the sound server only through the variables
// added at the end. The server has one sink that discards sound and one source that gives silence,
// so no sound hardware is needed.
bool Computer::startAudio(QString* why) {
    const QString pulse = findTool(QStringLiteral("pulseaudio"));
    if (pulse.isEmpty()) {
        *why = QStringLiteral("pulseaudio is not installed (scripts/setup installs it)");
        return false;
    }
    const QString socket = QDir(m_home.path()).filePath(QStringLiteral("run/pulse-native"));
    if (!m_audio.start(pulse,
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                        QStringLiteral("--load=module-null-sink sink_name=vivevod_null"),
                        QStringLiteral("--load=module-null-source source_name=vivevod_silence"),
                        QStringLiteral("--load=module-native-protocol-unix socket=") + socket +
                            QStringLiteral(" auth-anonymous=1")},
                       m_environment) ||
        !waitUntil([&] { return QFileInfo::exists(socket) || !m_audio.isRunning(); }, 15000) ||
        !m_audio.isRunning()) {
        *why = QStringLiteral("pulseaudio did not start");
        return false;
    }
    m_environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
    m_environment.insert(QStringLiteral("PULSE_LATENCY_MSEC"), QStringLiteral("30"));
    return true;
}

// Does nothing unless the artifacts folder is named in the environment and start() has been
// called. For a test function "opens" on computer "a", the name "launch" gives
// "opens-a-launch.png". The same three names give the same file, so a later picture replaces an
// earlier one.
void Computer::saveEvidence(const QString& name) const {
    const QString folder = qEnvironmentVariable("VIVEVOD_E2E_ARTIFACTS");
    if (folder.isEmpty() || m_display == nullptr) {
        return;
    }
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(
        QStringLiteral("%1-%2-%3.png")
            .arg(QString::fromLatin1(QTest::currentTestFunction()), m_name, name));
    m_display->saveScreenshot(path);
    qWarning("screenshot: %s", qPrintable(path));
}

QString Computer::documents() const {
    return QDir(m_home.path()).filePath(QStringLiteral("Documents"));
}

QString Computer::browserLog() const {
    return QDir(m_home.path()).filePath(QStringLiteral("browser.log"));
}

// The account travels in the environment, so it reaches programs launched afterwards and not one
// already running. Call it after start(), which replaces m_environment as a whole.
void Computer::setAccount(const Account& account) {
    QJsonObject object;
    object[QStringLiteral("uid")] = account.uid;
    object[QStringLiteral("email")] = account.email;
    object[QStringLiteral("voice")] = account.voice;
    m_environment.insert(QStringLiteral("VIVEVOD_E2E_ACCOUNT"),
                         QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// Writes into the configuration folder that start() gives to programs as XDG_CONFIG_HOME, so a
// value set before launch() is in place when the application starts.
void Computer::setDefault(const QString& key, const JSONValue& value) {
    UserDefaults defaults(
        QDir(m_home.path()).filePath(QStringLiteral("config/Vivevod/Vivevod/defaults.json")));
    defaults.setValue(key, value);
    defaults.synchronize();
}

void Computer::skipOnboarding() {
    setDefault(QStringLiteral("vivevod.onboardingComplete"), JSONValue(true));
}

bool Computer::launch(const QStringList& arguments, const QProcessEnvironment& extra) {
    QProcessEnvironment env = m_environment;
    // The caller's variables override the computer's own, but the two inserted after them win over
    // both: the window has to be on the X display for xdotool, and in the accessibility tree for
    // every lookup.
    env.insert(extra);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // The first window shows in the accessibility tree (a document window is a frame; the start
    // window, drawn without the system's title bar, is a plain pane named "Vivevod"). Now and
    // then, on a loaded machine, an application's bridge to the accessibility bus never comes up
    // although its window is on the screen: such a start is ended and made again, since every
    // later step reads the tree.
    const auto windowInTree = [&] {
        for (const Accessible& node : accessibles()) {
            if (node.role == QLatin1String("frame") || node.role == QLatin1String("window") ||
                node.role == QLatin1String("dialog") || node.name == QLatin1String("Vivevod")) {
                return true;
            }
        }
        return false;
    };
    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (!m_app.start(QStringLiteral(VIVEVOD_E2E_APP), arguments, env,
                         QProcess::ForwardedChannels)) {
            return false;
        }
        // The wait ends as soon as the application exits, so a crash at startup is reported at
        // once and not after 40 seconds. The second isRunning() keeps such an exit from counting
        // as success.
        const bool shown = waitUntil([&] { return !m_app.isRunning() || windowInTree(); }, 40000) &&
                           m_app.isRunning();
        if (shown) {
            return true;
        }
        // Lists hidden nodes too, which shows whether the tree was empty or merely had nothing on
        // the screen.
        qWarning("%s: no window showed (%s, start %d of %d); its tree:\n%s", qPrintable(m_name),
                 m_app.isRunning() ? "running" : "ended", attempt, attempts,
                 qPrintable(describe(accessibles(false))));
        saveEvidence(QStringLiteral("launch"));
        // An application that ended by itself is a result and is not tried again. Only one that
        // still runs without a window in the tree gets another start, after stop() has removed it;
        // three attempts can thus take a little over two minutes.
        if (!m_app.isRunning()) {
            return false;
        }
        m_app.stop();
    }
    return false;
}

// Runs a second process of the application with the same home and session bus, so it can be used
// while the main one is open. It returns -1 when the process does not start or does not end within
// 30 seconds, and output is then left untouched. Otherwise output holds all of standard output
// followed by all of standard error, not interleaved.
int Computer::runVerb(const QStringList& arguments, QString* output) {
    QProcessEnvironment env = m_environment;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Child verb;
    if (!verb.start(QStringLiteral(VIVEVOD_E2E_APP), arguments, env)) {
        return -1;
    }
    if (!verb.process().waitForFinished(30000)) {
        return -1;
    }
    if (output) {
        *output = QString::fromUtf8(verb.process().readAllStandardOutput() +
                                    verb.process().readAllStandardError());
    }
    return verb.process().exitCode();
}

// Quits as a writer would, with the keyboard, so the application's own closing steps run. An
// application that is not running counts as having quit. The outcome is judged by the process
// ending within 20 seconds, not by whether the key was sent.
bool Computer::quit() {
    if (!m_app.isRunning()) {
        return true;
    }
    key(QStringLiteral("ctrl+q"));
    if (!m_app.process().waitForFinished(20000)) {
        return false;
    }
    // The main process is gone by now; this clears whatever it left in its group and resets the
    // stored id.
    m_app.stop();
    return true;
}

// --- the accessibility tree

namespace {

// Identifies a node by bus name and object path together, since two applications on the bus may
// use the same path.
struct NodeRef {
    QString service;
    QString path;
};

// A failed call and a node without children both give an empty list. A node that vanishes while
// the tree is being walked therefore just ends its branch.
std::vector<NodeRef> childrenOf(QDBusConnection& bus, const NodeRef& node) {
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                       QStringLiteral("GetChildren"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    std::vector<NodeRef> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return out;
    }
    // The reply is an array of pairs of bus name and object path, unpacked by hand. The path has a
    // D-Bus type of its own and has to be read into a QDBusObjectPath; it becomes a string only
    // afterwards.
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        NodeRef child;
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

// Returns the first value of the reply, or an invalid variant when the call fails or answers
// nothing within 3 seconds. Replies that carry several separate values, as in characterExtents(),
// need a call of their own.
QVariant callOne(QDBusConnection& bus, const NodeRef& node, const QString& interface,
                 const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().at(0);
}

// The Properties interface wraps its answer in a D-Bus variant, so the value is unwrapped twice. A
// failed call reads as an empty string, the same as a property that is empty.
QString property(QDBusConnection& bus, const NodeRef& node, const QString& name) {
    const QVariant value = callOne(bus, node, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("Get"), {kAccessible, name});
    return value.value<QDBusVariant>().variant().toString();
}

bool hasState(QDBusConnection& bus, const NodeRef& node, uint state) {
    const QVariant value = callOne(bus, node, kAccessible, QStringLiteral("GetState"));
    const QDBusArgument argument = value.value<QDBusArgument>();
    QList<uint> words;
    argument >> words;
    // States arrive as a bit set in words of 32 bits. State 25 is bit 25 of word 0, and state 40
    // would be bit 8 of word 1. The size is tested first, so a reply with too few words means the
    // state is not set.
    return uint(words.size()) > state / 32 && (words.at(state / 32) & (1u << (state % 32))) != 0;
}

bool isShowing(QDBusConnection& bus, const NodeRef& node) {
    constexpr uint showing = 25;
    return hasState(bus, node, showing);
}

QRect extentsOf(QDBusConnection& bus, const NodeRef& node) {
    // Coordinate type 0 asks for positions on the screen, which is what xdotool's pointer moves
    // need. It has to be sent as an unsigned value, because the type of an argument is part of a
    // D-Bus call.
    const QVariant value = callOne(bus, node, QStringLiteral("org.a11y.atspi.Component"),
                                   QStringLiteral("GetExtents"), {QVariant::fromValue(uint(0))});
    const QDBusArgument argument = value.value<QDBusArgument>();
    int x = 0, y = 0, w = 0, h = 0;
    argument.beginStructure();
    argument >> x >> y >> w >> h;
    argument.endStructure();
    return QRect(x, y, w, h);
}

}  // namespace

// Takes a snapshot of the tree, depth first, with a parent always ahead of its children. It costs
// several blocking calls per node, and the nodes may have moved or gone by the time the caller
// uses them. Without a connection the list is empty.
std::vector<Accessible> Computer::accessibles(bool showingOnly) {
    std::vector<Accessible> found;
    if (!m_a11y) {
        return found;
    }
    QDBusConnection& bus = *m_a11y;
    std::vector<NodeRef> pending;
    // The registry's desktop lists the applications; ours is the only one on this bus.
    for (const NodeRef& app :
         childrenOf(bus, {QStringLiteral("org.a11y.atspi.Registry"),
                          QStringLiteral("/org/a11y/atspi/accessible/root")})) {
        for (const NodeRef& window : childrenOf(bus, app)) {
            pending.push_back(window);
        }
    }
    QSet<QString> seen;
    // The set of visited nodes keeps a tree that refers back to itself from being walked forever,
    // and the limit of 5000 bounds the time spent on a very large one.
    while (!pending.empty() && seen.size() < 5000) {
        const NodeRef node = pending.back();
        pending.pop_back();
        if (seen.contains(node.service + node.path)) {
            continue;
        }
        seen.insert(node.service + node.path);
        // A hidden node is dropped together with everything below it, since its children are never
        // asked for.
        if (showingOnly && !isShowing(bus, node)) {
            continue;
        }
        Accessible entry;
        entry.service = node.service;
        entry.path = node.path;
        entry.name = property(bus, node, QStringLiteral("Name"));
        entry.description = property(bus, node, QStringLiteral("Description"));
        entry.role = callOne(bus, node, kAccessible, QStringLiteral("GetRoleName")).toString();
        entry.extents = extentsOf(bus, node);
        found.push_back(entry);
        const std::vector<NodeRef> children = childrenOf(bus, node);
        // The last entry of the list is taken first, so children go in backwards to come out in
        // their natural order. For children A, B, C the pushes are C, B, A, and A is visited next,
        // with its whole branch before B.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            pending.push_back(*it);
        }
    }
    return found;
}

// The name has to match in full, and an empty role accepts any. When several nodes match, the
// first in the order of the walk is returned.
std::optional<Accessible> Computer::find(const QString& name, const QString& role) {
    for (const Accessible& node : accessibles()) {
        if (node.name == name && (role.isEmpty() || node.role == role)) {
            return node;
        }
    }
    return std::nullopt;
}

std::optional<Accessible> Computer::waitFor(const QString& name, const QString& role, int ms) {
    std::optional<Accessible> found;
    waitUntil(
        [&] {
            found = find(name, role);
            // Gives up early when the application has ended, since nothing more can appear. The
            // caller then gets an empty result, just as after a timeout.
            return found.has_value() || !m_app.isRunning();
        },
        ms);
    return found;
}

std::optional<QString> Computer::textOf(const Accessible& node) {
    if (!m_a11y) {
        return std::nullopt;
    }
    // The range from 0 to -1 asks for the whole text. A node that offers no text gives no value,
    // which is different from an empty string for a field that is empty.
    const QVariant text =
        callOne(*m_a11y, {node.service, node.path}, QStringLiteral("org.a11y.atspi.Text"),
                QStringLiteral("GetText"), {QVariant(0), QVariant(-1)});
    if (!text.isValid()) {
        return std::nullopt;
    }
    return text.toString();
}

std::optional<Accessible> Computer::findText(const QString& part) {
    for (const Accessible& node : accessibles()) {
        if (const std::optional<QString> text = textOf(node); text && text->contains(part)) {
            return node;
        }
    }
    return std::nullopt;
}

std::optional<QRect> Computer::characterExtents(const Accessible& node, int offset) {
    if (!m_a11y) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path,
                                                       QStringLiteral("org.a11y.atspi.Text"),
                                                       QStringLiteral("GetCharacterExtents"));
    // The second argument asks for screen coordinates, as in extentsOf(). The answer is four
    // separate integers, not one structure, hence the test for at least four values.
    call << offset << uint(0);
    const QDBusMessage reply = m_a11y->call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 4) {
        return std::nullopt;
    }
    const QRect box(reply.arguments().at(0).toInt(), reply.arguments().at(1).toInt(),
                    reply.arguments().at(2).toInt(), reply.arguments().at(3).toInt());
    // A box without width or height counts as no answer, because it has no point that could
    // usefully be clicked.
    return box.isValid() ? std::optional<QRect>(box) : std::nullopt;
}

bool Computer::isFocused(const Accessible& node) {
    constexpr uint focused = 12;
    return m_a11y && hasState(*m_a11y, {node.service, node.path}, focused);
}

// Matches part of a name, description or text, where find() wants the full name. The text is asked
// for last, since it costs another call on the bus for each node.
bool Computer::shows(const QString& part) {
    for (const Accessible& node : accessibles()) {
        if (node.name.contains(part) || node.description.contains(part)) {
            return true;
        }
        if (const std::optional<QString> text = textOf(node); text && text->contains(part)) {
            return true;
        }
    }
    return false;
}

// --- input

bool Computer::xdotool(const QStringList& arguments) {
    QProcess tool;
    // The computer's environment carries the DISPLAY of the virtual screen, so the events go there
    // and not to the desktop of whoever runs the test.
    tool.setProcessEnvironment(m_environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    // The limit also bounds how much can be typed at once: at 15 ms a character, 30 seconds is
    // enough for about 2000 characters.
    return tool.waitForFinished(30000) && tool.exitCode() == 0;
}

bool Computer::click(const QPoint& screen) {
    // With --sync the tool waits for the pointer to have moved before it clicks, so that the press
    // lands at the new place.
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                    QString::number(screen.x()), QString::number(screen.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool Computer::type(const QString& text) {
    // The double dash ends the options, so text that begins with a dash is typed and not taken for
    // a switch.
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"),
                    QStringLiteral("--"), text});
}

bool Computer::key(const QString& keys) {
    return xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"),
                    QStringLiteral("--"), keys});
}

}  // namespace vivevod::e2e

namespace vivevod::e2e {

QString fixture(const QString& name) {
    return QStringLiteral(VIVEVOD_FIXTURES_DIR "/e2e/") + name;
}

// Collects the content of each element of the current script, in file order. A file that is
// missing or cannot be parsed gives an empty list, so callers can poll while a save is under way.
// An element without content still adds an empty line, which keeps positions in the list equal to
// those in the file.
QStringList scriptLines(const QString& folPath) {
    QFile file(folPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    QStringList lines;
    const QJsonArray elements = root.value(QStringLiteral("current"))
                                    .toObject()
                                    .value(QStringLiteral("script"))
                                    .toObject()
                                    .value(QStringLiteral("elements"))
                                    .toArray();
    for (const QJsonValue& element : elements) {
        lines.append(element.toObject().value(QStringLiteral("content")).toString());
    }
    return lines;
}

bool signInFromStatusBar(Computer& computer, const QString& email) {
    const std::optional<Accessible> button =
        computer.waitFor(QStringLiteral("Sign in"), QStringLiteral("push button"));
    if (!button || !computer.click(*button)) {
        return false;
    }
    // The account chip names the account once the sign-in is through.
    const QString shortName = email.section(QLatin1Char('@'), 0, 0);
    // The chip may carry the full address or just the part before the at sign, so either is
    // accepted. The role is checked as well, because the address may also show elsewhere in the
    // window.
    return waitUntil(
        [&] {
            for (const Accessible& node : computer.accessibles()) {
                if (node.role == QLatin1String("button menu") &&
                    (node.name == email || node.name == shortName)) {
                    return true;
                }
            }
            return false;
        },
        30000);
}

// Clicks a control only after it has come to rest, as a click aimed at a moving one could land
// beside it. If the control is first seen at y 300 and then at 280, the wait goes on; a further
// look at 280 matches and the click follows. The limit applies to the finding and to the settling
// separately.
bool press(Computer& computer, const QString& name, int ms, const QString& role) {
    std::optional<Accessible> node = computer.waitFor(name, role, ms);
    const bool settled = node && waitUntil(
                                     [&] {
                                         const std::optional<Accessible> again =
                                             computer.find(name, role);
                                         const bool same = again && again->extents == node->extents;
                                         node = again;
                                         return same;
                                     },
                                     ms);
    return settled && computer.click(*node);
}

std::optional<QString> turnOnSyncWithRecoveryKit(Computer& computer) {
    // The steps are chained so that the first to fail ends the function with no value, and the
    // later ones are never tried on the wrong page.
    if (!computer.key(QStringLiteral("ctrl+comma")) ||
        !press(computer, QStringLiteral("Sync"), 20000, settingsSectionRole) ||
        !press(computer, QStringLiteral("Turn on sync"))) {
        return std::nullopt;
    }
    // Without a security key the library key is sealed to this computer and to a recovery kit:
    // the kit shows its code once; the writer notes it and types it back.
    QString code;
    const bool shown = waitUntil(
        [&] {
            for (const Accessible& node : computer.accessibles()) {
                if (node.name.startsWith(QStringLiteral("Recovery code "))) {
                    // The prefix is 14 characters long, counting its last space, so the rest of
                    // the name is the code itself.
                    code = node.name.mid(14);
                }
            }
            return !code.isEmpty();
        },
        30000);
    if (!shown || !press(computer, QStringLiteral("I've saved this"))) {
        return std::nullopt;
    }
    std::optional<Accessible> entry;
    const bool asked = waitUntil(
        [&] {
            for (const Accessible& node : computer.accessibles()) {
                // The script's editor is a text node as well and is told apart by its name. The
                // loop runs to the end, so among several other fields the last in the order of the
                // walk is taken.
                if (node.role == QLatin1String("text") && node.name != QLatin1String("Script")) {
                    entry = node;
                }
            }
            return entry.has_value();
        },
        10000);
    if (!asked || !computer.click(*entry) || !computer.type(code) ||
        !press(computer, QStringLiteral("Confirm")) ||
        !press(computer, QStringLiteral("Done"), 30000)) {
        return std::nullopt;
    }
    return code;
}

}  // namespace vivevod::e2e

namespace vivevod::e2e {

// Gives one line per node for failure messages. A button at 10,20 that is 80 wide and 30 high
// reads: push button 'Done' '' [10,20 80x30]. Descriptions are cut to 60 characters to keep the
// list readable.
QString describe(const std::vector<Accessible>& nodes) {
    QString text;
    for (const Accessible& node : nodes) {
        text += QStringLiteral("%1 '%2' '%3' [%4,%5 %6x%7]\n")
                    .arg(node.role, node.name, node.description.left(60))
                    .arg(node.extents.x())
                    .arg(node.extents.y())
                    .arg(node.extents.width())
                    .arg(node.extents.height());
    }
    return text;
}

}  // namespace vivevod::e2e

namespace vivevod::e2e {

std::optional<Accessible> editorOf(Computer& computer) {
    return computer.waitFor(QStringLiteral("Script"), QStringLiteral("text"), 20000);
}

bool focusEditor(Computer& computer) {
    const std::optional<Accessible> editor = editorOf(computer);
    if (!editor) {
        return false;
    }
    // A click on the first character of the script's last line puts the caret in the text
    // (another window may cover the line's end). When the line is scrolled out of sight, the
    // outline's first scene brings the script's start into view first.
    const QString text = computer.textOf(*editor).value_or(QString()).trimmed();
    // Finds the offset just after the last line or paragraph separator. In a text of "Hello", a
    // newline and "World" the separator is at 5, so the last line starts at 6. With no separator
    // the search gives -1 and the sum is 0, the start of the only line.
    const int lastLine =
        int(text.lastIndexOf(QRegularExpression(QStringLiteral("[\\n\\x{2029}]"))) + 1);
    std::optional<QRect> last = computer.characterExtents(*editor, lastLine);
    // A line scrolled out of sight may still report a box, so having one is not enough: its centre
    // also has to lie inside the editor, or the click would hit something else.
    if (!last || !editor->extents.contains(last->center())) {
        for (const Accessible& node : computer.accessibles()) {
            if (node.role == QLatin1String("list item") &&
                node.name.startsWith(QStringLiteral("Scene 1,"))) {
                computer.click(node);
                break;
            }
        }
        waitUntil(
            [&] {
                // Asked anew each round, because the box moves while the editor scrolls.
                last = computer.characterExtents(*editor, lastLine);
                return last && editor->extents.contains(last->center());
            },
            5000);
        // A script longer than the window: its first line, in sight now, takes the click (the
        // caller moves the caret on from there).
        if (!last || !editor->extents.contains(last->center())) {
            last = computer.characterExtents(*editor, 0);
        }
    }
    // The click alone is no proof: success also needs the editor to report the focus, since keys
    // sent afterwards go to whatever holds it.
    return last && computer.click(last->center()) &&
           waitUntil([&] { return computer.isFocused(*editor); }, 5000);
}

bool typeLineAtEnd(Computer& computer, const QString& line, int ms) {
    const std::optional<Accessible> editor = editorOf(computer);
    // The caret may be on any line after focusEditor(), so ctrl+End takes it to the end of the
    // script before Return opens a new line.
    if (!editor || !focusEditor(computer) || !computer.key(QStringLiteral("ctrl+End")) ||
        !computer.key(QStringLiteral("Return")) || !computer.type(line)) {
        return false;
    }
    // The keys having been sent does not mean they have been handled, so the line has to show up
    // in the editor's own text.
    return waitUntil([&] { return computer.textOf(*editor).value_or(QString()).contains(line); },
                     ms);
}

}  // namespace vivevod::e2e

namespace vivevod::e2e {

std::optional<Accessible> chatInput(Computer& computer, int ms) {
    std::optional<Accessible> input;
    waitUntil(
        [&] {
            // Cleared at the start of each round, so a field seen earlier but gone since is not
            // returned.
            input.reset();
            for (const Accessible& node : computer.accessibles()) {
                // Picks the lowest text field on the screen other than the script. With fields at
                // y 120 and y 860 the one at 860 is taken; at equal heights the first one found
                // stays. Fields without width are passed over.
                if (node.role == QLatin1String("text") && node.name != QLatin1String("Script") &&
                    node.extents.width() > 0 && (!input || node.extents.y() > input->extents.y())) {
                    input = node;
                }
            }
            return input.has_value();
        },
        ms);
    return input;
}

// Types only once the message field reports the focus, since the keys would otherwise go into
// whatever had it before, such as the script. It returns when the question has been sent and does
// not wait for an answer.
bool askVevoz(Computer& computer, const QString& question) {
    const std::optional<Accessible> input = chatInput(computer);
    return input && computer.click(*input) &&
           waitUntil([&] { return computer.isFocused(*input); }, 5000) && computer.type(question) &&
           computer.key(QStringLiteral("Return"));
}

}  // namespace vivevod::e2e
