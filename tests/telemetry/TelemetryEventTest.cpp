/*
 * Pins the list of telemetry events and their wire names. A walk over all cases checks that names
 * are unique, convert back to the same event and keep the number of required ones; data rows then
 * fix names that are easily mistaken for one another. A change to the list has to be matched here.
 */
#include "TelemetryEvent.h"
#include "support/TestRegistry.h"

#include <QSet>
#include <QTest>

using namespace vivevod;

class TelemetryEventTest : public QObject {
    Q_OBJECT
  private slots:
    void theListIsClosedAndOrdered() {
        const auto cases = telemetry_event::allCases();
        // Adding or removing an event fails here until the number is changed too.
        QCOMPARE(cases.size(), std::size_t(175));
        QCOMPARE(cases.front(), TelemetryEvent::appStart);
        QCOMPARE(cases.back(), TelemetryEvent::readerFontSizeChanged);
        QSet<QString> names;
        int required = 0;
        for (const TelemetryEvent event : cases) {
            const QString name = telemetry_event::rawValue(event);
            // Two events with one name could not be told apart on the way back, so the name is
            // shown on failure.
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.insert(name);
            QCOMPARE(telemetry_event::fromRawValue(name), std::optional(event));
            required += telemetry_event::isRequired(event) ? 1 : 0;
        }
        // Required events are sent without the opt-in, so marking one more must not pass
        // unnoticed.
        QCOMPARE(required, 11);
    }

    void wireNames_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected");  // -1: no case
        QTest::newRow("second colon")
            << "startup:file:open" << int(TelemetryEvent::startupFileOpen);
        QTest::newRow("capital") << "Startup:file:open" << -1;
        QTest::newRow("underscores") << "startup_file_open" << -1;
        QTest::newRow("empty") << "" << -1;
        // The wire name repeats the word import, unlike the enum case; the next row makes sure the
        // shorter form is not accepted.
        QTest::newRow("exception") << "import:pdf_import" << int(TelemetryEvent::importPdf);
        QTest::newRow("not shortened") << "import:pdf" << -1;
        QTest::newRow("older name")
            << "user_sign_in_main_error" << int(TelemetryEvent::userSignInMainError);
        QTest::newRow("engagement")
            << "engagement:writing_session" << int(TelemetryEvent::writingSessionEngagement);
        // Two separate events whose names differ in word order alone. The rows catch a swap
        // between them.
        QTest::newRow("pair a") << "menu:toggle_fullscreen"
                                << int(TelemetryEvent::menuToggleFullscreen);
        QTest::newRow("pair b") << "menu:fullscreen_toggle"
                                << int(TelemetryEvent::menuFullscreenToggle);
    }
    void wireNames() {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const auto event = telemetry_event::fromRawValue(raw);
        if (expected < 0) {
            QVERIFY(!event);
        } else {
            QCOMPARE(int(*event), expected);
        }
    }

    void requiredFlags() {
        // The two writing-session events differ here: the engagement one leaves without the
        // opt-in, the ended one does not.
        QVERIFY(telemetry_event::isRequired(TelemetryEvent::writingSessionEngagement));
        QVERIFY(!telemetry_event::isRequired(TelemetryEvent::writingSessionEnded));
        QVERIFY(telemetry_event::isRequired(TelemetryEvent::appUncleanExit));
        QVERIFY(!telemetry_event::isRequired(TelemetryEvent::retentionReturningUser));
        QCOMPARE(telemetry_event::rawValue(TelemetryEvent::syncFirstCompleted),
                 QStringLiteral("sync:first_sync_completed"));
    }
};

VIVEVOD_REGISTER_TEST(TelemetryEventTest);
#include "TelemetryEventTest.moc"
