/*
 * Turns analytics on for the process and closes the run at quit. start() builds a sink, configures
 * the shared client with it, composes one property map for the launch and sends the launch events.
 * It leaves the map, the start time, the clock and the sink in a process-wide state object, from
 * which handleWillTerminate() composes the quit event and flushes. Account signals are forwarded
 * to the same client. One stored flag links consecutive runs: start() reads and clears it, and the
 * quit handler sets it.
 */
#include "TelemetryBootstrap.h"

#include "ActivationLatch.h"
#include "AnalyticsServiceSink.h"
#include "InstallID.h"
#include "PerfAggregator.h"
#include "TelemetryClient.h"
#include "TelemetryLogging.h"
#include "platform/AuthSignals.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSysInfo>

namespace vivevod {
namespace {

// Each successful start() replaces the data fields. The three flags are not reset, so a second
// start() in the same process neither connects the observers twice nor repeats the returning-user
// event.
struct ProcessState {
    double runStart = 0;
    QVariantMap superProperties;
    std::shared_ptr<TelemetrySink> sink;
    int quitFlushTimeoutMs = 1500;
    std::function<double()> now;
    bool terminationObserved = false;
    bool accountObserved = false;
    bool returningUserSent = false;
};

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other globals. No lock guards its fields.
ProcessState& state() {
    static ProcessState s;
    return s;
}

// Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms becomes 1.5.
double wallClock() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Gives an empty text for a file that cannot be opened as well as for a blank first line, so the
// caller needs a single test before it tries another source.
QString readFirstLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The read is capped at 256 bytes. The cut at the first NUL matters for device-tree strings,
    // which end with one: trimmed() removes only white space and would leave it in the text.
    QByteArray bytes = file.read(256);
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0) {
        bytes.truncate(end);
    }
    return QString::fromUtf8(bytes).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Connects without checking for earlier connections, so a second call would double every event;
// start() guards it with accountObserved.
void installAccountObservers() {
    TelemetryClient& client = TelemetryClient::shared();
    AuthSignals& auth = AuthSignals::shared();
    // The client lives as long as the process; the application bounds the connections when
    // there is one.
    QObject* receiver = QCoreApplication::instance();
    // Without an application object the signal source is its own receiver, and the connections
    // then last as long as it does.
    if (receiver == nullptr) {
        receiver = &auth;
    }
    QObject::connect(&auth, &AuthSignals::signedInDidChange, receiver,
                     [&client](const QString& uid) { client.identify(uid); });
    // This changes the identity only; the sign-out event has its own signal below. Once the reset
    // has run, later events carry the install id.
    QObject::connect(&auth, &AuthSignals::signedOut, receiver, [&client] { client.resetToAnon(); });
    QObject::connect(
        &auth, &AuthSignals::signInSucceeded, receiver, [&client](const QString& method) {
            client.capture(TelemetryEvent::userSignInMain, {{QStringLiteral("method"), method}});
        });
    QObject::connect(&auth, &AuthSignals::signInFailed, receiver,
                     [&client](const QString& method, const QString& reason) {
                         client.capture(TelemetryEvent::userSignInMainError,
                                        {{QStringLiteral("method"), method},
                                         {QStringLiteral("reason"), reason}});
                     });
    QObject::connect(&auth, &AuthSignals::userDidSignOut, receiver,
                     [&client] { client.capture(TelemetryEvent::userSignOutMain); });
    QObject::connect(&auth, &AuthSignals::exchangeFailed, receiver,
                     [&client](const QString& message, bool likelyKeychain) {
                         client.capture(TelemetryEvent::errorAuthExchangeFailed,
                                        {{QStringLiteral("reason"), message},
                                         {QStringLiteral("likely_keychain"), likelyKeychain}});
                     });
}

}  // namespace

// Prefers "ID VERSION_ID", then PRETTY_NAME, then what Qt reports. ID=debian with VERSION_ID="12"
// gives "debian 12"; a system that sets no VERSION_ID falls through to its PRETTY_NAME. A file
// that cannot be opened leaves all three texts empty and ends at the Qt fallback.
QString TelemetryBootstrap::Platform::osVersionFrom(const QString& osReleasePath) {
    QFile file(osReleasePath);
    QString id;
    QString version;
    QString pretty;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QStringList lines = QString::fromUtf8(file.read(16384)).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Skips lines with no "=" and lines with nothing before it. If a key occurs twice, the
            // later line wins.
            if (eq <= 0) {
                continue;
            }
            const QString key = line.left(eq).trimmed();
            QString value = line.mid(eq + 1).trimmed();
            // Takes one character off each end: "12" with its quotes has 4 characters, and mid(1,
            // 2) leaves 12.
            if (value.size() >= 2 &&
                (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))) {
                value = value.mid(1, value.size() - 2);
            }
            if (key == QLatin1String("ID")) {
                id = value;
            } else if (key == QLatin1String("VERSION_ID")) {
                version = value;
            } else if (key == QLatin1String("PRETTY_NAME")) {
                pretty = value;
            }
        }
    }
    if (!id.isEmpty() && !version.isEmpty()) {
        return id + QLatin1Char(' ') + version;
    }
    if (!pretty.isEmpty()) {
        return pretty;
    }
    return QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::productVersion();
}

// The DMI file comes from PC firmware, while many ARM boards offer only a device tree, so a
// missing or blank first file leads to the second.
QString TelemetryBootstrap::Platform::deviceModelFrom(const QString& dmiPath,
                                                      const QString& deviceTreePath) {
    QString model = readFirstLine(dmiPath);
    if (model.isEmpty()) {
        model = readFirstLine(deviceTreePath);
    }
    return model.isEmpty() ? QStringLiteral("unknown") : model;
}

// The files are read once, on the first call; later calls return the same object.
const TelemetryBootstrap::Platform& TelemetryBootstrap::Platform::current() {
    static const Platform platform{QStringLiteral("linux-native"),
                                   osVersionFrom(QStringLiteral("/etc/os-release")),
                                   deviceModelFrom(QStringLiteral("/sys/class/dmi/id/product_name"),
                                                   QStringLiteral("/proc/device-tree/model"))};
    return platform;
}

// `defaults` must outlive the client's use of it and the quit signal, since both keep its address.
// The early return comes before any write, so an unconfigured start leaves the defaults and the
// process state untouched.
bool TelemetryBootstrap::start(UserDefaults& defaults, Inputs inputs) {
    if (!inputs.config || inputs.config->apiKey.isEmpty() || inputs.config->host.isEmpty()) {
        // The category's default threshold is warning, so this line shows only when logging rules
        // enable info messages.
        qCInfo(lcTelemetry, "no analytics configuration: telemetry stays off");
        return false;
    }
    ProcessState& process = state();
    process.now = inputs.now ? inputs.now : wallClock;
    // The clock is read once, so the first-launch stamp, the retention figures and the session
    // start all agree.
    const double now = process.now();
    const QString installId = InstallID::getOrCreate(defaults);
    ActivationLatch::stampFirstLaunchIfNeeded(defaults, now);
    const std::optional<JSONValue> optInValue =
        defaults.objectForKey(QString::fromLatin1(analyticsEnabledDefaultsKey));
    // The first asBool() tests the type and the second reads the value, so a stored text "true"
    // does not opt in.
    const bool optedIn = optInValue && optInValue->asBool() && *optInValue->asBool();

    std::shared_ptr<TelemetrySink> sink =
        inputs.makeSink ? inputs.makeSink(*inputs.config)
                        : std::make_shared<AnalyticsServiceSink>(*inputs.config);
    TelemetryClient& client = TelemetryClient::shared();
    // Must precede the first capture below, because a client without a sink drops everything. The
    // process state shares ownership of the sink so that the quit handler can flush it directly.
    client.configure(sink, installId, optedIn, &defaults);
    process.sink = sink;
    process.quitFlushTimeoutMs = inputs.quitFlushTimeoutMs;

    const QString version = inputs.version.isEmpty() ? QStringLiteral("?") : inputs.version;
    const QString build = inputs.build.isEmpty() ? QStringLiteral("?") : inputs.build;
    const Platform& platform = Platform::current();

    const QString cleanKey = QString::fromLatin1(priorRunCleanExitKey);
    // The previous run's record has to be read before it is overwritten. Writing false and
    // synchronising now means that a run which dies later leaves false behind for the next start.
    const std::optional<JSONValue> cleanValue = defaults.objectForKey(cleanKey);
    const bool hadCleanRecord = cleanValue.has_value();
    const bool priorClean = defaults.boolForKey(cleanKey);
    defaults.setBool(cleanKey, false);
    defaults.synchronize();

    const RetentionBucket::Bucket bucket = RetentionBucket::observeAndAdvance(now, defaults);

    QVariantMap super;
    super.insert(QStringLiteral("app_version"), version);
    super.insert(QStringLiteral("app_build"), build);
    super.insert(QStringLiteral("platform"), platform.name);
    super.insert(QStringLiteral("os_version"), platform.osVersion);
    super.insert(QStringLiteral("device_model"), platform.deviceModel);
    super.insert(QStringLiteral("locale"), QLocale::system().name());
    super.insert(QStringLiteral("install_id"), installId);
    super.insert(QStringLiteral("retention_bucket"), RetentionBucket::rawValue(bucket));

    const QString versionKey = QString::fromLatin1(lastVersionDefaultsKey);
    const std::optional<QString> lastVersion = defaults.stringForKey(versionKey);
    // With "1.2" stored and "1.3" running, the event carries prior_version "1.2" and "1.3" is
    // stored afterwards. A new build number under the same version does not count as a change.
    if (!lastVersion || *lastVersion != version) {
        QVariantMap properties = super;
        properties.insert(QStringLiteral("prior_version"),
                          lastVersion ? QVariant(*lastVersion) : QVariant::fromValue(nullptr));
        client.captureRequired(TelemetryEvent::appVersionInstall, properties);
        defaults.setString(versionKey, version);
    }
    client.captureRequired(TelemetryEvent::appStart, super);

    if (bucket != RetentionBucket::Bucket::firstLaunch && !process.returningUserSent) {
        // Set whether or not the writer has opted in, although capture() drops the event while
        // opted out; a later start() in this process does not try again.
        process.returningUserSent = true;
        const std::int64_t seconds = ActivationLatch::secondsSinceFirstLaunch(defaults, now);
        client.capture(TelemetryEvent::retentionReturningUser,
                       {{QStringLiteral("days_since_install_bucket"),
                         RetentionBucket::daysSinceInstallBucket(seconds)},
                        {QStringLiteral("retention_bucket"), RetentionBucket::rawValue(bucket)}});
    }
    // No record means no earlier run to judge, and true means it quit normally; only a stored
    // false is reported.
    if (hadCleanRecord && !priorClean) {
        client.captureRequired(TelemetryEvent::appUncleanExit,
                               {{QStringLiteral("platform"), platform.name},
                                {QStringLiteral("app_version"), version}});
    }

    process.runStart = now;
    process.superProperties = super;
    // Without an application object the flag stays false, so a later start() can still connect the
    // quit handler.
    if (!process.terminationObserved && QCoreApplication::instance()) {
        process.terminationObserved = true;
        UserDefaults* store = &defaults;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         QCoreApplication::instance(), [store] { handleWillTerminate(*store); });
    }
    if (!process.accountObserved) {
        process.accountObserved = true;
        installAccountObservers();
    }
    PerfAggregator::shared().start(PerfAggregator::defaultFlushInterval);
    return true;
}

// The clean-exit record is synchronised before the flush, because the flush may wait and the
// process could be ended meanwhile. An empty clock means start() never got past its configuration
// check, and calling it would throw, hence the fallback.
void TelemetryBootstrap::handleWillTerminate(UserDefaults& defaults) {
    ProcessState& process = state();
    const double now = process.now ? process.now() : wallClock();
    QVariantMap properties = process.superProperties;
    // Seconds become whole milliseconds: a start at 100.0 and a quit at 102.5 give 2500.
    properties.insert(QStringLiteral("session_duration_ms"),
                      qint64((now - process.runStart) * 1000.0));
    TelemetryClient::shared().captureRequired(TelemetryEvent::appQuit, properties);
    defaults.setBool(QString::fromLatin1(priorRunCleanExitKey), true);
    defaults.synchronize();
    if (process.sink) {
        process.sink->flushBeforeExit(process.quitFlushTimeoutMs);
    }
}

QVariantMap TelemetryBootstrap::superProperties() {
    return state().superProperties;
}

}  // namespace vivevod
