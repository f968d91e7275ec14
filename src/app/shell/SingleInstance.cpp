/*
 * Turns a command line into calls, then either claims the session for this process or passes the
 * calls to the process that holds it. claim() takes the D-Bus name when the bus is connected and a
 * local socket otherwise; forward() picks its channel by the same test, so the two sides meet only
 * when they agree on it. Incoming calls go through deliver(), which queues them until ready() and
 * then runs them through the handler with dispatch(). Each reply goes back through a callback, as
 * a D-Bus message or a line of JSON.
 */
#include "shell/SingleInstance.h"

#include "shell/ShellLogging.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

namespace vivevod {

namespace {

constexpr char baseName[] = "ziri.roredodaz.VivevodEditor";
constexpr char shortcutsInterface[] = "ziri.roredodaz.VivevodEditor.Shortcuts";
constexpr char errorPrefix[] = "ziri.roredodaz.VivevodEditor.Error.";
// A request line on the local socket is small; anything longer is refused.
constexpr qint64 maximumRequestBytes = 1024 * 1024;
// Applies to each call, not to the whole list. A running instance holds calls back until it has
// finished launching, so this wait covers the rest of its start as well as the work itself.
constexpr int forwardTimeoutMs = 30000;

// Drops all but ASCII letters, digits and underscores, so the result fits both a D-Bus name and an
// object path. The leading "i" keeps the part from starting with a digit, which a bus name
// forbids: "7-a" gives ".i7a". With no character left there is no suffix.
QString instanceSuffix() {
    QString id = qEnvironmentVariable("VIVEVOD_INSTANCE_ID");
    id.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")));
    return id.isEmpty() ? QString() : QStringLiteral(".i") + id;
}

QJsonObject toJson(const SingleInstance::Reply& reply) {
    QJsonObject object{{QStringLiteral("ok"), reply.ok}};
    if (reply.value.isValid()) {
        object.insert(QStringLiteral("value"), QJsonValue::fromVariant(reply.value));
    }
    if (!reply.ok) {
        object.insert(QStringLiteral("error"), reply.errorName);
        object.insert(QStringLiteral("message"), reply.message);
    }
    return object;
}

// Keys that toJson() left out read back as an invalid value and empty strings. An empty object,
// which is what unparsable JSON yields, becomes a failed reply, since a missing "ok" reads as
// false.
SingleInstance::Reply fromJson(const QJsonObject& object) {
    SingleInstance::Reply reply;
    reply.ok = object.value(QStringLiteral("ok")).toBool();
    reply.value = object.value(QStringLiteral("value")).toVariant();
    reply.errorName = object.value(QStringLiteral("error")).toString();
    reply.message = object.value(QStringLiteral("message")).toString();
    return reply;
}

SingleInstance::Reply unreachable(const QString& why) {
    return {false, {}, QStringLiteral("Unreachable"), why};
}

// The file a document argument names: a path (from the working folder), or a file:// address of
// this computer as the desktop's file managers pass them, its percent-encoding decoded. Any other
// address is refused, and never fetched.
std::expected<QString, QString> localFileArgument(const QString& argument) {
    // A file whose own name looks like an address, such as "draft:2.fol", still counts as a path
    // when it exists.
    static const QRegularExpression address(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (!address.match(argument).hasMatch() || QFileInfo::exists(argument)) {
        return QFileInfo(argument).absoluteFilePath();
    }
    const QUrl url(argument);
    if (url.isValid() && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 &&
        (url.host().isEmpty() ||
         url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)) {
        return QFileInfo(url.path(QUrl::FullyDecoded)).absoluteFilePath();
    }
    return std::unexpected(
        QStringLiteral("\u201c%1\u201d is not a file on this computer. Vivevod opens files by "
                       "their path or their file:// address.")
            .arg(argument));
}

}  // namespace

QString SingleInstance::serviceName() {
    return QString::fromLatin1(baseName) + instanceSuffix();
}

// Every dot becomes a slash, so the instance suffix turns into a path element of its own and
// parallel instances differ in their path as well as their name.
QString SingleInstance::objectPath() {
    return QLatin1Char('/') + serviceName().replace(QLatin1Char('.'), QLatin1Char('/'));
}

QString SingleInstance::localSocketName() {
    const QString name =
        QStringLiteral("vivevod-%1-%2").arg(serviceName()).arg(qulonglong(getuid()));
    // In the user's own runtime folder (readable by the user alone), where no other user can
    // hold the name first and a session with a runtime folder of its own runs apart; a bare
    // name would lie in the shared temporary folder.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : runtime + QLatin1Char('/') + name;
}

std::expected<QList<SingleInstance::Call>, QString> SingleInstance::callsFromArguments(
    const QStringList& arguments) {
    QList<Call> calls;
    QStringList uris;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--new-screenplay")) {
            calls.append({QStringLiteral("NewScreenplay"), {}});
        } else if (argument == QLatin1String("--open-recent")) {
            if (i + 1 >= arguments.size()) {
                return std::unexpected(QStringLiteral("--open-recent needs part of a file name"));
            }
            // Takes the next argument as the query, whatever it looks like, and steps over it so
            // that the loop doesn't read it as a document.
            calls.append({QStringLiteral("OpenRecentScreenplay"), {arguments.at(++i)}});
        } else if (argument == QLatin1String("--go-to-scene")) {
            calls.append({QStringLiteral("GoToScene"), {}});
        } else if (argument == QLatin1String("--accept-all-pending-edits")) {
            calls.append({QStringLiteral("AcceptAllPendingEdits"), {}});
        } else if (argument == QLatin1String("--reject-all-pending-edits")) {
            calls.append({QStringLiteral("RejectAllPendingEdits"), {}});
        } else if (argument == QLatin1String("--clear-recent-documents")) {
            calls.append({QStringLiteral("ClearRecentDocuments"), {}});
        } else if (argument.startsWith(QLatin1Char('-'))) {
            // These two switches take a value, which is skipped so that it isn't opened as a file.
            // Any other switch not matched above is ignored.
            if (argument == QLatin1String("-platform") || argument == QLatin1String("-display")) {
                ++i;
            }
        } else if (argument.startsWith(QLatin1String("vivevod:"))) {
            uris.append(argument);
        } else {
            const std::expected<QString, QString> file = localFileArgument(argument);
            if (!file) {
                return std::unexpected(file.error());
            }
            // Files travel as absolute addresses, since the running instance may have another
            // working folder.
            uris.append(QUrl::fromLocalFile(*file).toString());
        }
    }
    // Documents go first wherever they stood on the command line, so the verbs run after them:
    // "--go-to-scene a.fol" gives Open, then GoToScene.
    if (!uris.isEmpty()) {
        calls.prepend({QStringLiteral("Open"), uris});
    }
    if (calls.isEmpty()) {
        calls.append({QStringLiteral("Activate"), {}});
    }
    return calls;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

// Only the bus registrations are undone by hand; the local server is a child of this object and
// goes with it.
SingleInstance::~SingleInstance() {
    if (m_usesDBus) {
        m_bus.unregisterObject(objectPath());
        m_bus.unregisterService(serviceName());
    }
}

bool SingleInstance::claim(QDBusConnection bus) {
    if (bus.isConnected()) {
        // With no queueing and no replacement, the name is either won at once or not at all: a
        // later claimant gets false, not a place in line.
        auto reply = bus.interface()->registerService(
            serviceName(), QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
            return false;
        }
        // The adaptors must exist before registerObject(), because ExportAdaptors publishes those
        // attached to the object. They are its children and need no other owner.
        new ApplicationAdaptor(this, this);
        new ShortcutsAdaptor(this, this);
        if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportAdaptors)) {
            // A name held without its object would draw calls that nothing answers, so it is given
            // back before failure is reported.
            bus.unregisterService(serviceName());
            return false;
        }
        m_bus = bus;
        m_usesDBus = true;
        return true;
    }
    // No session bus: a local socket readable by this user only.
    QLocalSocket probe;
    // A socket file can outlive its process, so only a connection proves a live holder. The
    // removal below must follow a failed probe, or it would cut off a running instance.
    probe.connectToServer(localSocketName());
    if (probe.waitForConnected(500)) {
        return false;  // a running instance answers
    }
    QLocalServer::removeServer(localSocketName());  // a socket left by a crashed instance
    m_local = new QLocalServer(this);
    m_local->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_local->listen(localSocketName())) {
        qCWarning(lcShell, "single instance: local socket unavailable");
        return true;  // run alone rather than not at all
    }
    connect(m_local, &QLocalServer::newConnection, this, &SingleInstance::acceptLocalConnection);
    return true;
}

// Each client sends one JSON object per line and gets one reply line for each. A socket stays open
// while its calls wait for ready(), and deletes itself on disconnect.
void SingleInstance::acceptLocalConnection() {
    while (QLocalSocket* socket = m_local->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // Counts everything buffered before a line is read, so a client that never sends a
            // newline is cut off too. Several short requests waiting together count as one total.
            if (socket->bytesAvailable() > maximumRequestBytes) {
                socket->abort();
                return;
            }
            while (socket->canReadLine()) {
                const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
                Call call;
                call.method = request.value(QStringLiteral("method")).toString();
                for (const QJsonValue& value :
                     request.value(QStringLiteral("arguments")).toArray()) {
                    call.arguments.append(value.toString());
                }
                // The client may hang up while its call waits for ready(); the guarded pointer
                // then turns null and the reply is dropped.
                QPointer<QLocalSocket> target(socket);
                deliver(call, [target](const Reply& reply) {
                    if (target) {
                        target->write(QJsonDocument(toJson(reply)).toJson(QJsonDocument::Compact) +
                                      '\n');
                        target->flush();
                    }
                });
            }
        });
    }
}

// Sends the calls one at a time, each only after the reply or timeout of the one before. Over
// D-Bus a failed call still lets the next one go out, so there is one reply for each call. Over
// the socket the first silence ends the list, so the result may be shorter than `calls`.
QList<SingleInstance::Reply> SingleInstance::forward(const QList<Call>& calls,
                                                     QDBusConnection bus) {
    QList<Reply> replies;
    if (bus.isConnected()) {
        for (const Call& call : calls) {
            // These three go to the standard interface, the other methods to the shortcuts
            // interface under their own names. ClearRecentDocuments is no method there: it travels
            // as ActivateAction with the name "clear-recent-documents", which ApplicationAdaptor
            // maps back.
            const bool application = call.method == QLatin1String("Open") ||
                                     call.method == QLatin1String("Activate") ||
                                     call.method == QLatin1String("ClearRecentDocuments");
            QDBusMessage message = QDBusMessage::createMethodCall(
                serviceName(), objectPath(),
                application ? QStringLiteral("org.freedesktop.Application")
                            : QString::fromLatin1(shortcutsInterface),
                call.method == QLatin1String("ClearRecentDocuments")
                    ? QStringLiteral("ActivateAction")
                    : call.method);
            if (call.method == QLatin1String("Open")) {
                message << call.arguments << QVariantMap();
            } else if (call.method == QLatin1String("Activate")) {
                message << QVariantMap();
            } else if (call.method == QLatin1String("ClearRecentDocuments")) {
                message << QStringLiteral("clear-recent-documents") << QVariantList()
                        << QVariantMap();
            } else {
                for (const QString& argument : call.arguments) {
                    message << argument;
                }
            }
            const QDBusMessage answer = bus.call(message, QDBus::Block, forwardTimeoutMs);
            Reply reply;
            if (answer.type() == QDBusMessage::ErrorMessage) {
                reply.ok = false;
                // Keeps what follows the last dot, so
                // "ziri.roredodaz.VivevodEditor.Error.NotOpened" becomes "NotOpened", the short
                // form that socket replies carry. Errors of the bus itself are cut the same way.
                reply.errorName = answer.errorName().section(QLatin1Char('.'), -1);
                reply.message = answer.errorMessage();
            } else if (!answer.arguments().isEmpty()) {
                reply.value = answer.arguments().first();
            }
            replies.append(reply);
        }
        return replies;
    }
    QLocalSocket socket;
    socket.connectToServer(localSocketName());
    if (!socket.waitForConnected(2000)) {
        return {unreachable(QStringLiteral("No running Vivevod answered."))};
    }
    for (const Call& call : calls) {
        const QJsonObject request{
            {QStringLiteral("method"), call.method},
            {QStringLiteral("arguments"), QJsonArray::fromStringList(call.arguments)}};
        socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        socket.flush();
        // A reply may arrive in pieces, so reading waits for a whole line.
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(forwardTimeoutMs)) {
                replies.append(unreachable(QStringLiteral("The running Vivevod did not answer.")));
                return replies;
            }
        }
        replies.append(fromJson(QJsonDocument::fromJson(socket.readLine()).object()));
    }
    return replies;
}

// The flag is set before the queue is drained, so a call delivered by a handler meanwhile is
// answered at once and doesn't join a queue already taken. The loop runs over a local list that
// such a call can't change.
void SingleInstance::ready() {
    m_ready = true;
    const auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (const auto& [call, respond] : waiting) {
        respond(dispatch(call));
    }
}

// Doesn't look at m_ready, so the first launch can run its own verbs directly. The handler has to
// be set before ready(), or the queued calls are answered with "Unreachable".
SingleInstance::Reply SingleInstance::dispatch(const Call& call) {
    if (!m_handler) {
        return unreachable(QStringLiteral("The application is not ready."));
    }
    return m_handler(call);
}

// Once ready, `respond` runs before this returns; until then it is kept and runs later from
// ready(), so it must not refer to the caller's locals.
void SingleInstance::deliver(const Call& call, std::function<void(const Reply&)> respond) {
    if (!m_ready) {
        m_waiting.append({call, std::move(respond)});
        return;
    }
    respond(dispatch(call));
}

// -- D-Bus adaptors --

namespace {

void answer(const QDBusConnection& bus, const QDBusMessage& message,
            const SingleInstance::Reply& reply) {
    if (reply.ok) {
        bus.send(reply.value.isValid() ? message.createReply(reply.value) : message.createReply());
    } else {
        bus.send(message.createErrorReply(QString::fromLatin1(errorPrefix) + reply.errorName,
                                          reply.message));
    }
}

}  // namespace

// The connection and message are copied into the callback, because the D-Bus context is valid only
// during the call while the answer may wait for ready(). The delayed reply keeps Qt from sending
// the slot's own return value as well.
void SingleInstance::deliverFromBus(const Call& call) {
    // The adaptors' calls run with this object's D-Bus context.
    setDelayedReply(true);
    deliver(call, [bus = connection(), message = message()](const Reply& reply) {
        answer(bus, message, reply);
    });
}

ApplicationAdaptor::ApplicationAdaptor(QObject* parent, SingleInstance* instance)
    : QDBusAbstractAdaptor(parent), m_instance(instance) {}

// Unlike the adaptors' other methods, this one doesn't delay its reply: the caller gets an empty
// one at once, even while the call itself waits for ready().
void ApplicationAdaptor::Activate(const QVariantMap&) {
    m_instance->deliver({QStringLiteral("Activate"), {}}, [](const SingleInstance::Reply&) {});
}

void ApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&) {
    // Answered once the files were handed on: a file that opens nothing is an error reply, which
    // the launch that sent it says and fails with.
    m_instance->deliverFromBus({QStringLiteral("Open"), uris});
}

void ApplicationAdaptor::ActivateAction(const QString& name, const QVariantList&,
                                        const QVariantMap&) {
    // A name not listed here goes on as "UnknownAction", which leaves the answer to the handler.
    static const QHash<QString, QString> methods = {
        {QStringLiteral("new-screenplay"), QStringLiteral("NewScreenplay")},
        {QStringLiteral("clear-recent-documents"), QStringLiteral("ClearRecentDocuments")},
    };
    m_instance->deliverFromBus({methods.value(name, QStringLiteral("UnknownAction")), {}});
}

ShortcutsAdaptor::ShortcutsAdaptor(QObject* parent, SingleInstance* instance)
    : QDBusAbstractAdaptor(parent), m_instance(instance) {}

void ShortcutsAdaptor::NewScreenplay() {
    m_instance->deliverFromBus({QStringLiteral("NewScreenplay"), {}});
}

// The empty string returned here never reaches the caller: deliverFromBus() has marked the reply
// as delayed, and the one sent later carries the handler's value. The return type still matters,
// as it forms the method's D-Bus signature. The zeros returned below work the same way.
QString ShortcutsAdaptor::OpenRecentScreenplay(const QString& query) {
    m_instance->deliverFromBus({QStringLiteral("OpenRecentScreenplay"), {query}});
    return {};
}

void ShortcutsAdaptor::GoToScene() {
    m_instance->deliverFromBus({QStringLiteral("GoToScene"), {}});
}

int ShortcutsAdaptor::AcceptAllPendingEdits() {
    m_instance->deliverFromBus({QStringLiteral("AcceptAllPendingEdits"), {}});
    return 0;
}

int ShortcutsAdaptor::RejectAllPendingEdits() {
    m_instance->deliverFromBus({QStringLiteral("RejectAllPendingEdits"), {}});
    return 0;
}

}  // namespace vivevod
