// What the application sends to the analytics service while the writer has opted in, over a
// working session (open, type, save, export to Fountain and PDF, quit): events arrive, and none
// of them carries the script's text, the file's name or a path.
#include "BackendConfiguration.h"
#include "FakeAnalyticsService.h"
#include "PerfAggregator.h"
#include "ShellTestSupport.h"
#include "TelemetryBootstrap.h"
#include "TelemetryClient.h"
#include "UserDefaults.h"
#include "editor/chrome/EditorHost.h"
#include "editor/view/EditorCanvas.h"
#include "pagination/PDFExportSheet.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenu.h"
#include "shell/VivevodApplication.h"
#include "support/TestRegistry.h"
#include "window/ContentView.h"
#include "window/WindowFactoryOpener.h"
#include "window/WindowSettings.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <deque>

using namespace vivevod;

namespace {

struct QueuedPanels : DocumentPanels {
    std::deque<QString> answers;
    std::optional<QString> chooseFileToOpen(const QStringList&) override { return std::nullopt; }
    std::optional<QString> chooseSaveLocation(const QString&, const QStringList&) override {
        if (answers.empty()) {
            return std::nullopt;
        }
        const QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

QAction* menuItem(MainMenu& menu, const QStringList& path) {
    QList<QAction*> actions;
    for (QMenu* m : menu.menus()) {
        if (m->title().remove(QLatin1Char('&')) == path.first()) {
            actions = m->actions();
        }
    }
    for (qsizetype i = 1; i < path.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* action : actions) {
            if (action->text().section(QLatin1Char('\t'), 0, 0) == path.at(i)) {
                found = action;
            }
        }
        if (!found || i + 1 == path.size()) {
            return found;
        }
        actions = found->menu() ? found->menu()->actions() : QList<QAction*>();
    }
    return nullptr;
}

}  // namespace

class AnalyticsPrivacyTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    test::FakeAnalyticsService m_analytics;
    QueuedPanels m_panels;
    std::unique_ptr<VivevodApplication> m_app;

    void trigger(const QStringList& path) {
        QAction* action = menuItem(m_app->menu(), path);
        QVERIFY2(action, qPrintable(path.join(QStringLiteral(" > "))));
        action->trigger();
        QCoreApplication::processEvents();
    }

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("vivevod-analytics-privacy-test"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        UserDefaults::standard().setBool(WindowSettings::autosaveEnabled, false);
        UserDefaults::standard().setBool(
            QString::fromLatin1(TelemetryBootstrap::analyticsEnabledDefaultsKey), true);
        BackendConfiguration configuration = BackendConfiguration::shared();
        configuration.analytics = AnalyticsConfiguration{
            QString::fromLatin1(test::FakeAnalyticsService::projectKey), m_analytics.origin()};
        BackendConfiguration::setShared(configuration);
    }
    void cleanupTestCase() {
        deleteTopLevelWindows();
        QCoreApplication::processEvents();
        m_app.reset();
        TelemetryClient::shared().unconfigure();
    }

    void aWorkingSessionSendsNoScriptTextNamesOrPaths() {
        // A folder and a file whose names, and words typed into the script, appear nowhere else.
        const QString folder = m_dir.filePath(QStringLiteral("Orchid Hideaway"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Quillfeather Confidential.fol");
        QVERIFY(QFile::copy(QStringLiteral(VIVEVOD_SAMPLES_DIR "/Sample.fol"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

        m_app = std::make_unique<VivevodApplication>([this] {
            DocumentSession::Links links;
            links.panels = &m_panels;
            links.opener = &WindowFactoryOpener::shared();
            // The application's own telemetry links.
            links.telemetry = &TelemetryClient::shared();
            links.perf = &PerfAggregator::shared();
            auto* view = new ContentView({}, links);
            ContentView::Dialogs dialogs;
            dialogs.askToSaveChanges = [](const QString&) {
                return DocumentSession::AlertAnswer::dontSave;
            };
            view->setDialogs(dialogs);
            return view;
        });
        m_app->delegate().terminateApplication = [] {};
        m_app->delegate().quitConfirmation = [] { return false; };
        m_app->delegate().legacyEditionCheck = [] {};
        m_app->start({QStringLiteral("vivevod"), path});
        QTRY_VERIFY(TelemetryClient::shared().optedIn());
        ContentView* view = nullptr;
        QTRY_VERIFY((view = [] {
                        QWidget* window = QApplication::activeWindow();
                        return window ? window->findChild<ContentView*>() : nullptr;
                    }()) != nullptr);
        QTRY_COMPARE(view->session().loadedURL(), std::optional<QString>(path));

        EditorCanvas* canvas = view->editorHost()->editor();
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(canvas, Qt::Key_Return);
        QTest::keyClicks(canvas, QStringLiteral("Zebulon hums the codeword marmalade."));
        QCoreApplication::processEvents();

        trigger({QStringLiteral("File"), QStringLiteral("Save")});
        m_panels.answers.push_back(folder + QStringLiteral("/Quillfeather Confidential.fountain"));
        trigger({QStringLiteral("File"), QStringLiteral("Export"),
                 QStringLiteral("Fountain (.fountain)…")});
        QVERIFY(QFile::exists(folder + QStringLiteral("/Quillfeather Confidential.fountain")));

        trigger({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("PDF…")});
        QVERIFY(view->presentedSheet());
        auto* sheet = view->presentedSheet()->findChild<PDFExportSheet*>();
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->saveButton()->isEnabled(), 20000);
        m_panels.answers.push_back(folder + QStringLiteral("/Quillfeather Confidential.pdf"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(QFile::exists(folder + QStringLiteral("/Quillfeather Confidential.pdf")));

        TelemetryBootstrap::handleWillTerminate(UserDefaults::standard());
        QTRY_VERIFY_WITH_TIMEOUT(m_analytics.eventNames().contains(QStringLiteral("app_quit")),
                                 10000);

        // Not vacuous: the session's own events arrived while opted in.
        const QStringList names = m_analytics.eventNames();
        for (const char* expected : {"app_start", "file:save", "export:fountain_export"}) {
            QVERIFY2(names.contains(QLatin1String(expected)), expected);
        }

        QByteArray sent;
        for (const auto& batch : m_analytics.batches()) {
            sent += batch.body;
        }
        const QString body = QString::fromUtf8(sent);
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
