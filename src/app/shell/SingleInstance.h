#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include <expected>
#include <functional>
#include <optional>

class QLocalServer;

namespace vivevod {

// One running application per user session. The first process claims the session D-Bus name
// (`serviceName()`, with the standard org.freedesktop.Application interface and the
// application's shortcut interface) or, without a session bus, a local socket; a later launch
// hands its documents, URLs and verb to the running one and exits.
//
// The shortcut interface ("ziri.roredodaz.VivevodEditor.Shortcuts" at `objectPath()`):
//   NewScreenplay()                      -> ()
//   OpenRecentScreenplay(s query)        -> (s file name)
//   GoToScene()                          -> ()
//   AcceptAllPendingEdits()              -> (i count)
//   RejectAllPendingEdits()              -> (i count)
// Failures are D-Bus errors "ziri.roredodaz.VivevodEditor.Error.NoActiveScript" and
// "ziri.roredodaz.VivevodEditor.Error.NoRecentMatch" carrying the message shown to the writer. The
// same verbs are command-line switches (see Request). The standard interface's Open answers
// "ziri.roredodaz.VivevodEditor.Error.NotOpened" when a file it was given opens nothing, its
// message saying why for each such file.
//
// Calls that arrive before the application has finished launching wait for it.
//
// Main thread only.
class SingleInstance : public QObject, protected QDBusContext {
    Q_OBJECT
  public:
    // What one call asks for: a method of the two interfaces and its arguments.
    struct Call {
        QString method;  // "Open", "Activate", "ClearRecentDocuments" or a shortcut method
        QStringList arguments;
    };
    struct Reply {
        bool ok = true;
        QVariant value;     // a string or an int, for the methods that answer one
        QString errorName;  // the last part ("NoActiveScript")
        QString message;
    };
    using Handler = std::function<Reply(const Call&)>;

    // "ziri.roredodaz.VivevodEditor", with the suffix of $VIVEVOD_INSTANCE_ID when it is set
    // (tests run their own instances beside the writer's).
    static QString serviceName();
    static QString objectPath();
    // The local socket's path: in the runtime folder ($XDG_RUNTIME_DIR), when there is one.
    static QString localSocketName();

    // The calls a command line asks for: the verbs, then the documents and URLs as one Open
    // (none at all: Activate). A document is a path or a file:// address of this computer, as
    // the desktop entry's "%U" passes it. Error text for a switch that lacks its value, or for an
    // address of anything but a local file.
    static std::expected<QList<Call>, QString> callsFromArguments(const QStringList& arguments);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claims the session (D-Bus `bus`, or the local socket when the bus is not connected).
    // False when another instance holds it.
    bool claim(QDBusConnection bus = QDBusConnection::sessionBus());
    bool usesDBus() const { return m_usesDBus; }

    // Sends `calls` to the running instance; the replies, in order (an unreachable instance
    // answers one failed reply).
    static QList<Reply> forward(const QList<Call>& calls,
                                QDBusConnection bus = QDBusConnection::sessionBus());

    // Calls are answered by `handler` once ready() was called; until then they wait.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void ready();

    // Runs one call now through the handler (also for the first launch's own verbs).
    Reply dispatch(const Call& call);
    // Answers `call` now or once ready.
    void deliver(const Call& call, std::function<void(const Reply&)> respond);
    // The same for the D-Bus call being delivered now: its reply is sent when the answer comes.
    void deliverFromBus(const Call& call);

  private:
    void acceptLocalConnection();

    Handler m_handler;
    bool m_ready = false;
    bool m_usesDBus = false;
    QDBusConnection m_bus{QString()};
    QLocalServer* m_local = nullptr;
    QList<std::pair<Call, std::function<void(const Reply&)>>> m_waiting;
};

// The org.freedesktop.Application interface.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
  public:
    ApplicationAdaptor(QObject* parent, SingleInstance* instance);

  public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& name, const QVariantList& parameter,
                        const QVariantMap& platformData);

  private:
    SingleInstance* m_instance;
};

// The application's shortcut interface; its D-Bus name is set at registration.
class ShortcutsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ziri.roredodaz.VivevodEditor.Shortcuts")
  public:
    ShortcutsAdaptor(QObject* parent, SingleInstance* instance);

  public slots:
    void NewScreenplay();
    QString OpenRecentScreenplay(const QString& query);
    void GoToScene();
    int AcceptAllPendingEdits();
    int RejectAllPendingEdits();

  private:
    SingleInstance* m_instance;
};

}  // namespace vivevod
