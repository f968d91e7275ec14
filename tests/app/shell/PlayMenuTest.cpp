// The Play menu of the running application follows the signed-in account's voice flag, as the
// service's profile reports it: absent while signed out, there once the flag is on, gone again
// at sign-out.
#include "AuthCoordinator.h"
#include "BackendTestEnvironment.h"
#include "HostedAppSupport.h"
#include "platform/UserDefaults.h"
#include "support/TestRegistry.h"
#include "window/WindowSettings.h"

#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

class PlayMenuTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    HostedApp m_hosted;

    QMenu* playMenu() const {
        for (QMenu* menu : m_hosted.app->menu().menus()) {
            if (menu->title() == QLatin1String("&Play")) {
                return menu;
            }
        }
        return nullptr;
    }

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("vivevod-play-menu-test"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        UserDefaults::standard().setBool(WindowSettings::autosaveEnabled, false);
    }
    void cleanupTestCase() { m_hosted.tearDown(); }

    void followsTheAccountsVoiceFlag() {
        test::BackendTestEnvironment env;
        m_hosted.launch({});
        QMenu* play = playMenu();
        QVERIFY(play != nullptr);
        // Just before the Account menu.
        const QList<QMenu*>& menus = m_hosted.app->menu().menus();
        const qsizetype at = menus.indexOf(play);
        QCOMPARE(menus.at(at + 1)->title(), QStringLiteral("&Account"));
        QVERIFY(!play->menuAction()->isVisible());

        QVERIFY(env.signIn({QStringLiteral("u1"), std::nullopt, true}));
        QTRY_VERIFY(play->menuAction()->isVisible());
        QCOMPARE(play->actions().first()->text(), QStringLiteral("Read Scene Aloud"));

        AuthCoordinator::shared().signOut();
        QTRY_VERIFY(!play->menuAction()->isVisible());
    }
};

VIVEVOD_REGISTER_TEST(PlayMenuTest);
#include "PlayMenuTest.moc"
