// What the application sends to the analytics service while the writer has opted in, over a
// working session (open, type, save, export to Fountain and PDF, quit): events arrive, and none
// of them carries the script's text, the file's name or a path.
#include "BackendConfiguration.h"
#include "FakeAnalyticsService.h"
#include "HostedAppSupport.h"
#include "PerfAggregator.h"
#include "TelemetryBootstrap.h"
#include "TelemetryClient.h"
#include "pagination/PDFExportSheet.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"
#include "window/WindowSettings.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

// Runs one session against a local analytics service and then searches the raw bodies it received.
// Odd, recognisable words are planted in the folder name, the file name and the script, so that
// finding one of them in a body can only mean a leak.
class AnalyticsPrivacyTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_hosted, so the service outlives the application that sends to it.
    test::FakeAnalyticsService m_analytics;
    HostedApp m_hosted;

    // Runs a menu command by its full path, with " > " between the levels. A missing item is
    // reported under that path, and pending events are handled before returning so that the caller
    // sees their effect.
    void trigger(const QString& path) {
        QAction* action = findMenuItem(m_hosted.app->menu(), path);
        QVERIFY2(action, qPrintable(path));
        action->trigger();
        QCoreApplication::processEvents();
    }

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("vivevod-analytics-privacy-test"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        // With autosave off, saving is left to the File > Save the test triggers.
        UserDefaults::standard().setBool(WindowSettings::autosaveEnabled, false);
        UserDefaults::standard().setBool(
            QString::fromLatin1(TelemetryBootstrap::analyticsEnabledDefaultsKey), true);
        // The shared configuration is copied, changed in its analytics part only and set again, so
        // the other services keep their settings. This and the opt-in above come before the
        // launch, so the application starts with both in place.
        BackendConfiguration configuration = BackendConfiguration::shared();
        configuration.analytics = AnalyticsConfiguration{
            QString::fromLatin1(test::FakeAnalyticsService::projectKey), m_analytics.origin()};
        BackendConfiguration::setShared(configuration);
    }
    void cleanupTestCase() {
        // The application goes down first, while the telemetry client it was linked to is still
        // configured.
        m_hosted.tearDown();
        TelemetryClient::shared().unconfigure();
    }

    void aWorkingSessionSendsNoScriptTextNamesOrPaths() {
        // A folder and a file whose names, and words typed into the script, appear nowhere else.
        const QString folder = m_dir.filePath(QStringLiteral("Orchid Hideaway"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Quillfeather Confidential.fol");
        QVERIFY(QFile::copy(QStringLiteral(VIVEVOD_SAMPLES_DIR "/Sample.fol"), path));
        // QFile::copy takes over the permissions of the source, so a copy of a read-only sample
        // could not be saved later.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

        // The application's own telemetry links, as main() gives every window.
        m_hosted.launch({path}, [](DocumentSession::Links& links) {
            // The same shared client whose opt-in is awaited below, so what the windows report
            // ends up at the local service.
            links.telemetry = &TelemetryClient::shared();
            links.perf = &PerfAggregator::shared();
        });
        QTRY_VERIFY(TelemetryClient::shared().optedIn());
        QTRY_COMPARE(HostedApp::views().size(), 1);
        ContentView* view = HostedApp::views().first();
        QTRY_COMPARE(view->session().loadedURL(), std::optional<QString>(path));

        HostedApp::type(view, QStringLiteral("Zebulon hums the codeword marmalade."));

        trigger(QStringLiteral("File > Save"));
        // The answer for the file panel is queued before the command runs, because the panel takes
        // it while the command is being handled. The exported file is then expected without any
        // waiting.
        m_hosted.panels.answers.push_back(folder +
                                          QStringLiteral("/Quillfeather Confidential.fountain"));
        trigger(QStringLiteral("File > Export > Fountain (.fountain)…"));
        QVERIFY(QFile::exists(folder + QStringLiteral("/Quillfeather Confidential.fountain")));

        trigger(QStringLiteral("File > Export > PDF…"));
        QVERIFY(view->presentedSheet());
        auto* sheet = view->presentedSheet()->findChild<PDFExportSheet*>();
        QVERIFY(sheet);
        // The button is not enabled as soon as the sheet appears, and a click on a disabled button
        // would do nothing, so the test waits up to 20 seconds for it.
        QTRY_VERIFY_WITH_TIMEOUT(sheet->saveButton()->isEnabled(), 20000);
        m_hosted.panels.answers.push_back(folder +
                                          QStringLiteral("/Quillfeather Confidential.pdf"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        // Unlike the Fountain export, the PDF may be written after the click returns, so its file
        // is polled for.
        QTRY_VERIFY(QFile::exists(folder + QStringLiteral("/Quillfeather Confidential.pdf")));

        // The quit step is called directly, since the test process itself has to go on. Waiting
        // for app_quit to arrive makes sure the session's last event is among the bodies searched
        // below.
        TelemetryBootstrap::handleWillTerminate(UserDefaults::standard());
        QTRY_VERIFY_WITH_TIMEOUT(m_analytics.eventNames().contains(QStringLiteral("app_quit")),
                                 10000);

        // Not vacuous: the session's own events arrived while opted in.
        const QStringList names = m_analytics.eventNames();
        for (const char* expected : {"app_start", "file:save", "export:fountain_export"}) {
            QVERIFY2(names.contains(QLatin1String(expected)), expected);
        }

        // The bodies of all batches are joined, so one search covers everything that was received.
        QByteArray sent;
        for (const auto& batch : m_analytics.batches()) {
            sent += batch.body;
        }
        const QString body = QString::fromUtf8(sent);
        // Each word is searched for on its own and without regard to case, so part of a name is
        // caught too: a body with just "orchid" fails although the folder is "Orchid Hideaway".
        // The temporary folder and the home folder stand for paths in general.
        for (const QString& secret :
             {QStringLiteral("Zebulon"), QStringLiteral("marmalade"),
              QStringLiteral("Quillfeather"), QStringLiteral("Orchid"), QStringLiteral("Hideaway"),
              m_dir.path(), QDir::homePath() + QLatin1Char('/')}) {
            QVERIFY2(!body.contains(secret, Qt::CaseInsensitive), qPrintable(secret));
        }
        // Paths escaped in JSON ("\/") are paths too.
        QVERIFY(!sent.contains(
            QDir::tempPath().replace(QLatin1Char('/'), QStringLiteral("\\/")).toUtf8()));
    }
};

VIVEVOD_REGISTER_TEST(AnalyticsPrivacyTest);
#include "AnalyticsPrivacyTest.moc"
