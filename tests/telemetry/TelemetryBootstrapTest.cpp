/*
 * Takes telemetry through whole launches, from the stored settings to the batches that reach a
 * fake service. Starting the bootstrap configures the shared client with a real sink and the
 * install id, sends the launch events and connects the sign-in signals; the terminate step sends
 * the quit event and notes a clean exit for the next launch to read. Time comes from a clock the
 * tests move by hand, so days pass at once. The later tests cover the retention buckets and the
 * reading of platform files on their own.
 */
#include "AnalyticsServiceSink.h"
#include "FakeAnalyticsService.h"
#include "RetentionBucket.h"
#include "TelemetryBootstrap.h"
#include "TelemetryClient.h"
#include "platform/AuthSignals.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;
using namespace vivevod::test;

namespace {

constexpr double kHour = 3600;

}  // namespace

class TelemetryBootstrapTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before the defaults and used by each test that starts telemetry. init() empties it,
    // because a batch left from an earlier test would upset the exact event lists.
    FakeAnalyticsService m_fake;
    std::unique_ptr<UserDefaults> m_defaults;
    // The clock in seconds, which the tests advance themselves. It is a member so that the lambda
    // in inputs() reads the current value at each call.
    double m_now = 1.7e9;

    TelemetryBootstrap::Inputs inputs() {
        TelemetryBootstrap::Inputs in;
        in.config =
            TelemetryConfig{QString::fromLatin1(FakeAnalyticsService::projectKey), m_fake.origin()};
        in.version = QStringLiteral("2.1");
        in.build = QStringLiteral("210");
        in.now = [this] { return m_now; };
        // Uses the real sink, so a test covers the path up to the request itself. The 20 ms delay
        // keeps the waits short.
        in.makeSink = [](const TelemetryConfig& config) {
            AnalyticsServiceSink::Options options;
            options.flushDelayMs = 20;
            return std::make_shared<AnalyticsServiceSink>(config, options);
        };
        return in;
    }

    // Gives the first accepted item with this event name, or an empty object, whose lookups yield
    // undefined values and so fail the comparisons.
    QJsonObject item(const QString& event) const {
        for (const QJsonObject& i : m_fake.items()) {
            if (i.value("event").toString() == event) {
                return i;
            }
        }
        return {};
    }

  private slots:
    void init() {
        // The path is the same for each test, so settings stored by one can be met by the next.
        // The opted-out test expects a first launch and therefore has to stay ahead of the other
        // tests that start telemetry.
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath("launch.json"));
        m_fake.clear();
    }
    // The client is shared by the whole process; without this step its sink and opt-in state would
    // reach into the next test.
    void cleanup() { TelemetryClient::shared().unconfigure(); }

    void withoutConfigurationNothingStarts() {
        TelemetryBootstrap::Inputs in;
        in.version = QStringLiteral("2.1");
        QVERIFY(!TelemetryBootstrap::start(*m_defaults, in));
        // A required event is used because the opt-in cannot hold it back, so silence here is due
        // to the missing configuration.
        TelemetryClient::shared().captureRequired(TelemetryEvent::appStart);
        // There is no signal for something that does not happen, so a fixed wait has to do.
        QTest::qWait(100);
        QVERIFY(m_fake.batches().empty());
    }

    // Opted out, only the required events leave, under the install id; a sign-in identifies
    // nobody and no event names the account.
    void optedOutSendsOnlyRequiredEventsUnderTheInstallId() {
        // The stored value is a string, not a boolean, and must count as opted out. Consent is not
        // read out of a value of the wrong type.
        m_defaults->setValue("vivevod.analyticsEnabled", JSONValue(QStringLiteral("yes")));
        QVERIFY(TelemetryBootstrap::start(*m_defaults, inputs()));
        // start() has stored the install id by the time it returns, which is what makes the
        // dereference valid.
        const QString install = *m_defaults->stringForKey("vivevod.telemetry.installId");
        QCOMPARE(install.size(), 36);
        // An ordinary event while opted out. It is dropped, as is the one for the sign-in below,
        // so neither shows in the expected list.
        TelemetryClient::shared().capture(TelemetryEvent::fileSave);
        emit AuthSignals::shared().signedInDidChange(QStringLiteral("ACCOUNT-UID"), QString());
        emit AuthSignals::shared().signInSucceeded(QStringLiteral("browser"));
        TelemetryClient::shared().captureRequired(TelemetryEvent::writingSessionEngagement);
        QVERIFY(m_fake.waitForItems(3));
        QCOMPARE(m_fake.eventNames(),
                 (QStringList{"app:version_install", "app_start", "engagement:writing_session"}));
        for (const QJsonObject& i : m_fake.items()) {
            QCOMPARE(i.value("type").toString(), QStringLiteral("capture"));
            QCOMPARE(i.value("distinct_id").toString(), install);
            QCOMPARE(i.value("properties").toObject().value("is_required_telemetry"),
                     QJsonValue(true));
        }
        // Searches the raw request bodies, so the account id would be found in whatever field it
        // turned up.
        for (const auto& batch : m_fake.batches()) {
            QVERIFY(!batch.body.contains("ACCOUNT-UID"));
        }
        const QJsonObject version = item("app:version_install").value("properties").toObject();
        // On a first launch there is no earlier version. The key is still sent, with null as its
        // value.
        QVERIFY(version.value("prior_version").isNull());
        QCOMPARE(version.value("retention_bucket").toString(), QStringLiteral("first_launch"));
        QCOMPARE(version.value("platform").toString(), QStringLiteral("linux-native"));
        QCOMPARE(version.value("app_build").toString(), QStringLiteral("210"));
        QCOMPARE(version.value("install_id").toString(), install);

        // 90 seconds on the clock must come out as 90000 in session_duration_ms.
        m_now += 90;
        TelemetryBootstrap::handleWillTerminate(*m_defaults);
        // Read without waiting: the terminate step has to deliver its event before it returns,
        // since the process would end right after it.
        QCOMPARE(m_fake.eventNames().last(), QStringLiteral("app_quit"));
        QCOMPARE(
            item("app_quit").value("properties").toObject().value("session_duration_ms").toInt(),
            90000);
        QVERIFY(m_defaults->boolForKey("vivevod.telemetry.priorRunCleanExit"));

        // The next launch, 30 hours later, opted in: batches carry ordinary events too.
        m_fake.clear();
        // 30 hours are 108000 seconds, more than one day of 86400 and less than two, hence day_1
        // and a bucket of 1 below. The version is unchanged, so app:version_install is not sent
        // again.
        m_now += 30 * kHour;
        m_defaults->setBool("vivevod.analyticsEnabled", true);
        QVERIFY(TelemetryBootstrap::start(*m_defaults, inputs()));
        TelemetryClient::shared().capture(TelemetryEvent::fileSave);
        QVERIFY(m_fake.waitForItems(3));
        QCOMPARE(m_fake.eventNames(),
                 (QStringList{"app_start", "retention:returning_user", "file:save"}));
        QCOMPARE(
            item("app_start").value("properties").toObject().value("retention_bucket").toString(),
            QStringLiteral("day_1"));
        const QJsonObject returning =
            item("retention:returning_user").value("properties").toObject();
        QCOMPARE(returning.value("days_since_install_bucket").toString(), QStringLiteral("1"));

        // A run that ended without the quit step is reported at the following launch.
        m_fake.clear();
        m_now += kHour;
        // handleWillTerminate was not called after the second start, so the clean-exit mark must
        // not still stand from the first run. Only an hour has passed, and no returning-user event
        // is expected.
        QVERIFY(TelemetryBootstrap::start(*m_defaults, inputs()));
        QVERIFY(m_fake.waitForItems(2));
        QCOMPARE(m_fake.eventNames(), (QStringList{"app_start", "app:unclean_exit"}));
        QCOMPARE(
            item("app:unclean_exit").value("properties").toObject().value("platform").toString(),
            QStringLiteral("linux-native"));
    }

    // Opted in, the sign-in's announcements become events with their details, the account's id
    // names the events after a sign-in and the install id again after a sign-out.
    void signInAnnouncementsBecomeEvents() {
        m_defaults->setBool("vivevod.analyticsEnabled", true);
        QVERIFY(TelemetryBootstrap::start(*m_defaults, inputs()));
        const QString install = *m_defaults->stringForKey("vivevod.telemetry.installId");
        // Waits for the launch events and then clears them, so the exact list below holds just
        // what the signals caused.
        QTRY_VERIFY(m_fake.eventNames().contains(QStringLiteral("app_start")));
        m_fake.clear();
        AuthSignals& auth = AuthSignals::shared();
        emit auth.exchangeFailed(QStringLiteral("Sign-in failed: expired"), false);
        emit auth.signInFailed(QStringLiteral("token"), QStringLiteral("exchange"));
        // This signal carries the account id and the next one only the method. The id has to come
        // first for user_sign_in_main to be sent under it.
        emit auth.signedInDidChange(QStringLiteral("ACCOUNT-UID"), QString());
        emit auth.signInSucceeded(QStringLiteral("google"));
        // The two sign-out signals together give one event, and by then the id has gone back to
        // the install id.
        emit auth.signedOut();
        emit auth.userDidSignOut();
        QTRY_VERIFY(m_fake.eventNames().contains(QStringLiteral("user_sign_out_main")));
        QCOMPARE(m_fake.eventNames(),
                 (QStringList{"error:auth_exchange_failed", "user_sign_in_main_error",
                              "user_sign_in_main", "user_sign_out_main"}));
        const QJsonObject exchange =
            item("error:auth_exchange_failed").value("properties").toObject();
        QCOMPARE(exchange.value("reason").toString(), QStringLiteral("Sign-in failed: expired"));
        QCOMPARE(exchange.value("likely_keychain"), QJsonValue(false));
        const QJsonObject failed = item("user_sign_in_main_error").value("properties").toObject();
        QCOMPARE(failed.value("method").toString(), QStringLiteral("token"));
        QCOMPARE(failed.value("reason").toString(), QStringLiteral("exchange"));
        const QJsonObject signedIn = item("user_sign_in_main");
        QCOMPARE(signedIn.value("properties").toObject().value("method").toString(),
                 QStringLiteral("google"));
        QCOMPARE(signedIn.value("distinct_id").toString(), QStringLiteral("ACCOUNT-UID"));
        QCOMPARE(item("user_sign_out_main").value("distinct_id").toString(), install);
    }

    void retentionBuckets_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("bucket");
        QTest::newRow("just under a day") << 86399.9 << "same_day";
        // The lower bound belongs to the new bucket: 86400.0 is day 1, a tenth of a second less is
        // still the same day.
        QTest::newRow("a day") << 86400.0 << "day_1";
        QTest::newRow("a week") << 7 * 86400.0 << "day_2_7";
        // The upper day is included as well, so day 30 stays in day_15_30 and the last bucket
        // starts at day 31, despite its name.
        QTest::newRow("30 days") << 30 * 86400.0 << "day_15_30";
        QTest::newRow("31 days") << 31 * 86400.0 << "day_30_plus";
        // An elapsed time that is not a number falls into the last bucket instead of failing.
        QTest::newRow("nan") << std::nan("") << "day_30_plus";
    }
    void retentionBuckets() {
        QFETCH(double, elapsed);
        QFETCH(QString, bucket);
        QCOMPARE(RetentionBucket::rawValue(RetentionBucket::classify(elapsed)), bucket);
    }

    void daysSinceInstall() {
        QCOMPARE(RetentionBucket::daysSinceInstallBucket(31 * 86400), QStringLiteral("30_plus"));
        // Days are cut down to whole ones: 30 days and 23 hours count as 30. The last bucket again
        // starts at 31.
        QCOMPARE(RetentionBucket::daysSinceInstallBucket(30 * 86400 + 23 * 3600),
                 QStringLiteral("8_30"));
        QCOMPARE(RetentionBucket::daysSinceInstallBucket(100), QStringLiteral("0"));
    }

    void platformFiles() {
        QTemporaryDir dir;
        QFile release(dir.filePath("os-release"));
        QVERIFY(release.open(QIODevice::WriteOnly));
        release.write(
            "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n");
        release.close();
        // The result joins ID and VERSION_ID, with the quotes removed; PRETTY_NAME plays no part.
        QCOMPARE(TelemetryBootstrap::Platform::osVersionFrom(release.fileName()),
                 QStringLiteral("debian 12"));
        QFile tree(dir.filePath("model"));
        QVERIFY(tree.open(QIODevice::WriteOnly));
        // The length is given because the text contains a NUL that would otherwise end it: 22
        // characters, the NUL and 4 more make 27. The reader must stop at the NUL.
        tree.write(QByteArray("Raspberry Pi 4 Model B\0junk", 27));
        tree.close();
        // The first path does not exist, so the second is used. With neither present the answer is
        // a fixed word, not an empty string.
        QCOMPARE(
            TelemetryBootstrap::Platform::deviceModelFrom(dir.filePath("missing"), tree.fileName()),
            QStringLiteral("Raspberry Pi 4 Model B"));
        QCOMPARE(
            TelemetryBootstrap::Platform::deviceModelFrom(dir.filePath("a"), dir.filePath("b")),
            QStringLiteral("unknown"));
    }
};

VIVEVOD_REGISTER_TEST(TelemetryBootstrapTest);
#include "TelemetryBootstrapTest.moc"
