// The About window of the running application shows its version and this build's number.
#include "HostedAppSupport.h"
#include "settings/AboutView.h"
#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

// Runs the application inside the test process through HostedApp, so its windows can be found
// among this process's own top-level widgets.
class AboutWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    HostedApp m_hosted;

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("vivevod-about-window-test"));
        // The pattern checked at the end expects exactly this version, so the two have to change
        // together.
        QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }
    void cleanupTestCase() { m_hosted.tearDown(); }

    void theVersionLineNamesTheBuild() {
        m_hosted.launch({});
        QTRY_VERIFY(!visibleWindows(WindowIdentifier::startup).isEmpty());
        QAction* about = findMenuItem(m_hosted.app->menu(), QStringLiteral("Help > About Vivevod"));
        QVERIFY(about);
        about->trigger();
        AboutView* view = nullptr;
        // QTRY_VERIFY calls the lambda again until it returns a view, and the assignment inside
        // the condition keeps that view for the lines below. The view may itself be a top-level
        // window or sit inside one, so both are tried.
        QTRY_VERIFY((view = [] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<AboutView*>(window)) {
                    return found;
                }
                if (auto* found = window->findChild<AboutView*>()) {
                    return found;
                }
            }
            // The cast gives this return the same type as the two above, which a lambda without a
            // declared return type requires.
            return static_cast<AboutView*>(nullptr);
        }()));
        const QString line = view->versionText();
        // "Version 0.1.0 (412)": the number comes from the build, never "?".
        QVERIFY2(QRegularExpression(QStringLiteral("^Version 0\\.1\\.0 \\(\\d+\\)$"))
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));
        view->window()->close();
    }
};

VIVEVOD_REGISTER_TEST(AboutWindowTest);
#include "AboutWindowTest.moc"
