/*
 * Tests the client that stands between the app and a sink: it decides whether an event may leave,
 * under which id, and with which properties. Ordinary captures need the opt-in, required ones just
 * a configured client. Identity moves from the install id to an account and back, and accounts
 * already aliased are kept in the defaults, so that a later launch does not alias them again. An
 * in-memory sink records the calls in order, which lets the tests compare whole lists.
 */
#include "ActivationLatch.h"
#include "InMemoryTelemetrySink.h"
#include "TelemetryClient.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

class TelemetryClientTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::shared_ptr<InMemoryTelemetrySink> m_sink;
    // A client of its own, not the shared one. It is given a plain pointer to the defaults, so it
    // is declared after them and destroyed first.
    TelemetryClient m_client;

    void configure(bool optedIn) {
        m_client.configure(m_sink, QStringLiteral("INSTALL"), optedIn, m_defaults.get());
    }

  private slots:
    void init() {
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("d.json")));
        // The file path is the same for each test. An account aliased in an earlier one would
        // otherwise be remembered, and the alias counts would be off.
        m_defaults->removeObject(QString::fromLatin1(TelemetryClient::aliasedUidsKey));
        m_sink = std::make_shared<InMemoryTelemetrySink>();
        m_client.unconfigure();
    }

    void unconfiguredDropsEverything() {
        m_client.capture(TelemetryEvent::fileOpen);
        m_client.captureRequired(TelemetryEvent::appStart);
        QVERIFY(m_sink->events().empty());
    }

    void theOptInGatesOrdinaryCaptures() {
        configure(false);
        m_client.capture(TelemetryEvent::fileOpen, {{QStringLiteral("n"), 3}});
        // The caller passes false for the flag on purpose: the client's own true has to win.
        m_client.captureRequired(TelemetryEvent::appStart,
                                 {{QStringLiteral("is_required_telemetry"), false}});
        QCOMPARE(m_sink->eventNames(), QStringList{QStringLiteral("app_start")});
        QCOMPARE(m_sink->events()[0].properties.at(QStringLiteral("is_required_telemetry")),
                 QStringLiteral("true"));
        QCOMPARE(m_sink->events()[0].distinctId, QStringLiteral("INSTALL"));

        // Opting in is itself reported, as a required event, and takes effect at once for the
        // capture that follows.
        m_client.setOptIn(true);
        m_client.capture(TelemetryEvent::fileOpen, {{QStringLiteral("n"), 3}});
        QCOMPARE(m_sink->eventNames(), (QStringList{"app_start", "analytics:opt_in", "file:open"}));
        QCOMPARE(m_sink->events()[1].properties.at(QStringLiteral("is_required_telemetry")),
                 QStringLiteral("true"));
        // The sink's properties map holds text, so the number 3 is compared as a string.
        QCOMPARE(m_sink->events()[2].properties.at(QStringLiteral("n")), QStringLiteral("3"));

        m_client.setOptIn(false);
        // The second call changes nothing and must not report another opt-out. The capture after
        // it is dropped, which leaves one new event behind the first three.
        m_client.setOptIn(false);
        m_client.capture(TelemetryEvent::fileOpen);
        QCOMPARE(m_sink->eventNames().mid(3), QStringList{QStringLiteral("analytics:opt_out")});
    }

    void identifyAliasesOnceAndResets() {
        configure(true);
        m_client.identify(QStringLiteral("uid-1"));
        // Configuring while opted in already identifies the install id; the account comes second.
        QCOMPARE(m_sink->identifies(), (QStringList{"INSTALL", "uid-1"}));
        QCOMPARE(m_sink->aliases().size(), std::size_t(1));
        QCOMPARE(m_sink->aliases()[0],
                 std::make_pair(QStringLiteral("INSTALL"), QStringLiteral("uid-1")));
        m_client.capture(TelemetryEvent::fileSave);
        QCOMPARE(m_sink->events().back().distinctId, QStringLiteral("uid-1"));
        m_client.resetToAnon();
        m_client.capture(TelemetryEvent::fileSave);
        QCOMPARE(m_sink->events().back().distinctId, QStringLiteral("INSTALL"));
        m_client.identify(QStringLiteral("uid-1"));
        // An empty id is ignored. The four identifies are the configure, the first sign-in, the
        // reset and the second sign-in.
        m_client.identify(QString());
        QCOMPARE(m_sink->identifies(), (QStringList{"INSTALL", "uid-1", "INSTALL", "uid-1"}));
        QCOMPARE(m_sink->aliases().size(), std::size_t(1));
        // The aliased account is remembered across launches.
        QCOMPARE(
            m_defaults->stringArrayForKey(QString::fromLatin1(TelemetryClient::aliasedUidsKey)),
            std::optional(std::vector<QString>{QStringLiteral("uid-1")}));
        // A second client with the same defaults plays the next launch. It has no memory of its
        // own, so the unchanged alias count shows that the stored list is consulted.
        TelemetryClient later;
        later.configure(m_sink, QStringLiteral("INSTALL"), true, m_defaults.get());
        later.identify(QStringLiteral("uid-1"));
        QCOMPARE(m_sink->aliases().size(), std::size_t(1));
    }

    // Opted out, the account's id never reaches the sink: no identify, no alias, and required
    // events carry the install id. Opting in later identifies the account.
    void optedOutKeepsTheAccountAnonymous() {
        configure(false);
        m_client.identify(QStringLiteral("uid-2"));
        m_client.captureRequired(TelemetryEvent::writingSessionEngagement);
        QVERIFY(m_sink->identifies().isEmpty());
        QVERIFY(m_sink->aliases().empty());
        QCOMPARE(m_sink->events().back().distinctId, QStringLiteral("INSTALL"));
        // Nothing may be stored either: an account that was never aliased must not be listed as if
        // it had been.
        QVERIFY(!m_defaults->objectForKey(QString::fromLatin1(TelemetryClient::aliasedUidsKey)));
        // The client has kept the id from the identify above. Opting in identifies the install id,
        // then the account, and only then sends the opt-in event, which therefore carries uid-2.
        m_client.setOptIn(true);
        QCOMPARE(m_sink->identifies(), (QStringList{"INSTALL", "uid-2"}));
        QCOMPARE(m_sink->events().back().event, QStringLiteral("analytics:opt_in"));
        QCOMPARE(m_sink->events().back().distinctId, QStringLiteral("uid-2"));
    }

    void corruptAliasedIdsReadAsNone() {
        // One entry is a number, and that makes the whole list invalid. It reads as empty, so
        // uid-3 is aliased again although it stands in the list.
        m_defaults->setValue(QString::fromLatin1(TelemetryClient::aliasedUidsKey),
                             JSONValue(JSONValue::Array{JSONValue(QStringLiteral("uid-3")),
                                                        JSONValue(std::int64_t(4))}));
        configure(true);
        m_client.identify(QStringLiteral("uid-3"));
        QCOMPARE(m_sink->aliases().size(), std::size_t(1));
    }

    void windowsCaptureByWireName() {
        configure(true);
        m_client.capture(QStringLiteral("document:saved"), {{QStringLiteral("autosave"), true}});
        // The name must match an event exactly; a known name with something added is dropped
        // without a trace in the sink.
        m_client.capture(QStringLiteral("document:saved:extra"), {});
        QCOMPARE(m_sink->eventNames(), QStringList{QStringLiteral("document:saved")});
        QCOMPARE(m_sink->events()[0].properties.at(QStringLiteral("autosave")),
                 QStringLiteral("true"));
    }

    void activationFiresOnce() {
        configure(false);
        // Sets the first launch 100 seconds back, from which the age checked at the end is worked
        // out.
        m_defaults->setDouble(QString::fromLatin1(ActivationLatch::firstLaunchKey),
                              double(QDateTime::currentSecsSinceEpoch() - 100));
        // The result says whether this call used up the latch, not whether anything was sent.
        // Opting in later does not bring the event back.
        QVERIFY(m_client.fireOnce(QStringLiteral("vivevod.activation.firstExport"),
                                  QStringLiteral("activation:first_export"), {}));
        QVERIFY(m_sink->events().empty());  // opted out: spent, nothing sent
        QVERIFY(!m_client.fireOnce(QStringLiteral("vivevod.activation.firstExport"),
                                   QStringLiteral("activation:first_export"), {}));
        configure(true);
        // Another key has a latch of its own. The caller's value of 1 is replaced by the computed
        // age.
        QVERIFY(m_client.fireOnce(QStringLiteral("vivevod.activation.firstSaveWithContent"),
                                  QStringLiteral("activation:first_save_with_content"),
                                  {{QStringLiteral("time_since_install_sec"), 1}}));
        const qint64 age =
            m_sink->events()[0].values.value(QStringLiteral("time_since_install_sec")).toLongLong();
        // The age is about 100 seconds; the range leaves room for rounding and a slow machine.
        QVERIFY(age >= 99 && age <= 110);
    }
};

VIVEVOD_REGISTER_TEST(TelemetryClientTest);
#include "TelemetryClientTest.moc"
