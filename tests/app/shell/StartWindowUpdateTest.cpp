// The start window brings back an update window the updater still wants on screen but that no
// window shows, and leaves it closed otherwise.
#include "HostedAppSupport.h"
#include "settings/SoftwareUpdates.h"
#include "settings/UpdateCheckWindow.h"
#include "support/TestRegistry.h"
#include "windowing/WindowIdentifier.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

class StartWindowUpdateTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // One HostedApp serves all the rows: each row launches it, and cleanup() tears it down before
    // the next begins.
    HostedApp m_hosted;

    // Matches on identifier and visibility together, so a start window that exists but is still
    // hidden counts as absent and QTRY_VERIFY goes on polling.
    static QWidget* startWindow() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (WindowIdentifier::is(window, WindowIdentifier::startup) && window->isVisible()) {
                return window;
            }
        }
        return nullptr;
    }

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("vivevod-start-window-update-test"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }
    void cleanup() {
        m_hosted.tearDown();
        // The view state is shared by the whole process, so flags a row has set would outlast its
        // windows if they were not put back here.
        UpdaterViewState& state = SoftwareUpdates::shared().viewState();
        state.setWindowVisible(false);
        state.setWindowMounted(false);
    }

    void opensTheUpdateWindowItStillWants_data() {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<bool>("opens");
        QTest::newRow("wanted, shown nowhere") << true << false << true;
        QTest::newRow("not wanted") << false << false << false;
        QTest::newRow("wanted, already shown") << true << true << false;
    }
    void opensTheUpdateWindowItStillWants() {
        QFETCH(bool, visible);
        QFETCH(bool, mounted);
        QFETCH(bool, opens);
        UpdaterViewState& state = SoftwareUpdates::shared().viewState();
        // Both flags are in place before the launch, so the start window finds the row's state as
        // it comes up.
        state.setWindowVisible(visible);
        state.setWindowMounted(mounted);
        m_hosted.launch({});
        QTRY_VERIFY(startWindow());
        if (opens) {
            QTRY_VERIFY(UpdateCheckWindow::existing());
        } else {
            // Absence cannot be polled for, since QTRY_VERIFY would pass at its first look.
            // Running the event loop for 50 ms gives an unwanted window time to appear before the
            // check.
            QTest::qWait(50);
            QVERIFY(!UpdateCheckWindow::existing());
        }
    }
};

VIVEVOD_REGISTER_TEST(StartWindowUpdateTest);
#include "StartWindowUpdateTest.moc"
