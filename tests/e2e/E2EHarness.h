#pragma once

#include "json/JSONValue.h"

#include <QDBusConnection>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The end-to-end harness: everything a scenario starts is a process of its own, and everything it
// checks is read from outside the application (files, the services' state and logs, the
// accessibility tree, the screen). Main thread of the test process.
namespace vivevod::e2e {

// Waits, turning the test's event loop, until `done` holds or `ms` pass; true when it held.
bool waitUntil(const std::function<bool()>& done, int ms);

// A process the harness started. It runs in a process group of its own and dies with the test
// process (parent-death signal); stop() and the destructor end its whole group by its id: SIGTERM,
// then SIGKILL after a grace time.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    bool start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment,
               QProcess::ProcessChannelMode channels = QProcess::SeparateChannels);
    void stop(int graceMs = 3000);
    // Sends `signal` to the process alone (not its group).
    void signal(int signal);
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_pid; }
    QProcess& process() { return m_process; }
    // The first line of standard output that starts with `prefix`, within `ms`.
    std::optional<QString> readLineStartingWith(const QString& prefix, int ms);

  private:
    QProcess m_process;
    qint64 m_pid = 0;
};

// A virtual X display (Xvfb) on a free display number, with a window manager (Openbox) as a
// desktop has: without one, Qt's windows after the first are never painted.
class VirtualDisplay {
  public:
    bool start(QString* why);
    QString name() const { return m_name; }
    // The whole screen as an image (FFmpeg's screen grab), for checks of what is painted.
    QImage grab() const;
    // Saves a picture of the screen under `path` (PNG), for a failing scenario's report.
    bool saveScreenshot(const QString& path) const;

  private:
    Child m_server;
    Child m_windowManager;
    QTemporaryDir m_home;
    QString m_name;
};

// One service process (e2e_services): the backend (sign-in, API, assistant, sync) or the
// analytics sink, its state in a folder of its own, so that it can stop and start again over that
// state on the same port.
class ServiceProcess {
  public:
    enum class Kind { backend, analytics };
    ServiceProcess(Kind kind, QString stateFolder)
        : m_kind(kind), m_state(std::move(stateFolder)) {}

    bool start(QStringList extra = {});
    void stop() { m_child.stop(); }
    // Killed where it stands (SIGKILL), as a crash or a pulled plug.
    void kill();
    bool restart(QStringList extra = {}) {
        stop();
        return start(std::move(extra));
    }
    bool isRunning() const { return m_child.isRunning(); }
    quint16 port() const { return m_port; }
    QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    QString stateFolder() const { return m_state; }

    // The backend's request log and the analytics sink's batches, as written so far.
    std::vector<QJsonObject> log() const;
    // POSTs (or DELETEs) a control request to the backend's "/_e2e/" routes; true on 2xx.
    bool control(const QByteArray& method, const QString& path, const QByteArray& body = {}) const;
    // Every request to `path` (and `method`, when given) in the backend's log.
    std::vector<QJsonObject> requests(const QString& path, const QString& method = {}) const;

  private:
    Kind m_kind;
    QString m_state;
    Child m_child;
    quint16 m_port = 0;
};

// A node of the application's accessibility tree, with what a user sees of it.
struct Accessible {
    QString service;
    QString path;
    QString name;
    QString role;
    QRect extents;  // screen coordinates
    QString description;
};

// One simulated computer: a home of its own (HOME, the XDG folders, a runtime folder), a session
// bus with a Secret Service (GNOME Keyring, unlocked) and the accessibility bus on it, a browser
// stand-in as "xdg-open" on the path, and the application on the shared display.
class Computer {
  public:
    struct Account {
        QString uid;
        QString email;
        bool voice = true;
    };

    explicit Computer(QString name) : m_name(std::move(name)) {}
    ~Computer();

    bool start(const VirtualDisplay& display, const ServiceProcess& backend,
               const ServiceProcess* analytics, QString* why);
    // A PulseAudio server of the computer's own whose only output is a null sink: the
    // application plays into it without a sound card. Call after start(), before launch().
    bool startAudio(QString* why);
    // The account the browser signs in.
    void setAccount(const Account& account);
    // Marks the first-run onboarding as done, so that the application opens its windows at once.
    void skipOnboarding();
    // Writes a user default while the application is not running.
    void setDefault(const QString& key, const JSONValue& value);

    // Starts the application with `arguments` (files, verbs) and waits for its first window;
    // `extra` is added to its environment for this start only.
    bool launch(const QStringList& arguments = {},
                const QProcessEnvironment& extra = QProcessEnvironment());
    // A second launch with `arguments` while the first runs (its verbs are forwarded); its exit
    // code and output.
    int runVerb(const QStringList& arguments, QString* output = nullptr);
    Child& app() { return m_app; }
    bool appRunning() const { return m_app.isRunning(); }
    // Quits the application through its menu shortcut and waits for it to end.
    bool quit();

    // Saves a picture of the display into the folder VIVEVOD_E2E_ARTIFACTS names, when it names
    // one (a failing check's evidence).
    void saveEvidence(const QString& name) const;

    QString home() const { return m_home.path(); }
    QString documents() const;
    QString name() const { return m_name; }
    QProcessEnvironment environment() const { return m_environment; }
    QString browserLog() const;

    // The accessibility tree of the application's windows that are showing, walked afresh.
    std::vector<Accessible> accessibles(bool showingOnly = true);
    // The first showing node whose name is `name` (and role `role` when given).
    std::optional<Accessible> find(const QString& name, const QString& role = {});
    std::optional<Accessible> waitFor(const QString& name, const QString& role = {},
                                      int ms = 20000);
    // The whole text of a text node (the editor), over the accessibility bus.
    std::optional<QString> textOf(const Accessible& node);
    // The first showing node with a text interface whose text holds `part` (the editor of a
    // script, found by a line of it).
    std::optional<Accessible> findText(const QString& part);
    // The screen box of the character at `offset` of a text node.
    std::optional<QRect> characterExtents(const Accessible& node, int offset);
    // Whether `node` has the keyboard focus.
    bool isFocused(const Accessible& node);
    // Any showing node whose name, description or text holds `part`.
    bool shows(const QString& part);

    // Input through the X server, as a user gives it (XTEST, by xdotool).
    bool click(const QPoint& screen);
    bool click(const Accessible& node) { return click(node.extents.center()); }
    bool type(const QString& text);
    bool key(const QString& keys);  // xdotool key names: "ctrl+s", "Return"

  private:
    bool xdotool(const QStringList& arguments);

    QString m_name;
    const VirtualDisplay* m_display = nullptr;
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    Child m_bus;
    Child m_keyring;
    Child m_a11yLauncher;
    Child m_audio;
    Child m_app;
    QString m_busAddress;
    QString m_a11yAddress;
    QString m_connectionName;
    std::optional<QDBusConnection> m_a11y;
};

// The deployment data of the services for the application (the form of environments.json).
QByteArray servicesConfiguration(const QUrl& backend, const std::optional<QUrl>& analytics);

// Reads a JSON-lines file.
std::vector<QJsonObject> readJsonLines(const QString& path);

}  // namespace vivevod::e2e

// Starts what a scenario needs, or says why not: a failure in CI (where scripts/setup installs
// every tool), a skip elsewhere.
#define VIVEVOD_E2E_REQUIRE(ok, why)                                                   \
    do {                                                                               \
        if (!(ok)) {                                                                   \
            if (qEnvironmentVariable("CI") == QLatin1String("true")) {                 \
                QFAIL(qPrintable(QStringLiteral("end-to-end set-up failed: ") + why)); \
            }                                                                          \
            QSKIP(qPrintable(QStringLiteral("end-to-end set-up failed: ") + why));     \
        }                                                                              \
    } while (false)

namespace vivevod::e2e {

// The fixtures of the scenarios.
QString fixture(const QString& name);
// The text of every element of the script a .fol file holds now (its current state), in order.
QStringList scriptLines(const QString& folPath);
// Signs `computer` in as a writer does: the status bar's "Sign in", the browser (stand-in) page,
// back in the application signed in (the account chip shows the account's address).
bool signInFromStatusBar(Computer& computer, const QString& email);
// The role by which a screen reader meets the settings window's sections ("General", "Sync"...).
inline const QString settingsSectionRole = QStringLiteral("page tab");
// Clicks the first showing node of `role` named `name`; false when none shows within `ms`. A
// window that has just opened may still be placed by the window manager: the node is clicked
// once two looks in a row find it in the same place.
bool press(Computer& computer, const QString& name, int ms = 20000,
           const QString& role = QStringLiteral("push button"));
// Turns sync on as a writer without a security key does, in a window with a signed-in account:
// Settings, the Sync section, "Turn on sync", the recovery kit's code noted and typed back,
// "Done". The recovery code; none when a step did not come.
std::optional<QString> turnOnSyncWithRecoveryKit(Computer& computer);

}  // namespace vivevod::e2e

namespace vivevod::e2e {

// The showing accessibility tree as lines "role 'name' [x,y wxh]", for a failing check's message.
QString describe(const std::vector<Accessible>& nodes);

}  // namespace vivevod::e2e

// Verifies `condition`; when it fails, the showing accessibility tree of `computer` goes to the
// log first, so that a failure says what the writer would have seen.
#define VIVEVOD_E2E_VERIFY(computer, condition)                                     \
    do {                                                                            \
        if (!(condition)) {                                                         \
            qWarning("%s: what shows:\n%s", (computer).name().toUtf8().constData(), \
                     qPrintable(vivevod::e2e::describe((computer).accessibles()))); \
            (computer).saveEvidence(QStringLiteral("line%1").arg(__LINE__));        \
            QFAIL(#condition);                                                      \
        }                                                                           \
    } while (false)

namespace vivevod::e2e {

// The editor of the document window that shows (the text node named "Script").
std::optional<Accessible> editorOf(Computer& computer);
// Puts the caret in the editor as a writer does, with a click on the script's last line (the
// outline's first scene first, when that line is out of sight).
bool focusEditor(Computer& computer);
// Types `line` as a new paragraph at the end of the script, as a writer does (a click in the
// editor, Ctrl+End, Return, the keys), and waits up to `ms` until the editor holds it.
bool typeLineAtEnd(Computer& computer, const QString& line, int ms = 10000);

}  // namespace vivevod::e2e

namespace vivevod::e2e {

// The Vevoz panel's message field once the panel shows: the lowest text field that is not the
// editor.
std::optional<Accessible> chatInput(Computer& computer, int ms = 20000);
// Types `question` into the Vevoz panel's message field and sends it with Return.
bool askVevoz(Computer& computer, const QString& question);

}  // namespace vivevod::e2e
