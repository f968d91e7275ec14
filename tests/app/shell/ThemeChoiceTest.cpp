// The theme the writer chooses is kept in the user defaults and is in force at the next launch.
#include "HostedAppSupport.h"
#include "platform/UserDefaults.h"
#include "renderkit/widgets/ThemeStore.h"
#include "settings/GeneralPane.h"
#include "settings/SettingsView.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

class ThemeChoiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    HostedApp m_hosted;

    // The theme the next launch would read from the file the application keeps.
    static std::optional<QString> keptTheme() {
        UserDefaults::standard().synchronize();
        const UserDefaults nextLaunch(UserDefaults::standard().filePath());
        return nextLaunch.stringForKey(ThemeStore::userDefaultsKey);
    }

  private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("vivevod-theme-choice-test"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        // An earlier launch chose Sepia.
        UserDefaults::standard().setString(ThemeStore::userDefaultsKey, QStringLiteral("sepia"));
        UserDefaults::standard().synchronize();
    }
    void cleanupTestCase() { m_hosted.tearDown(); }

    void theChosenThemeIsKeptAcrossLaunches() {
        m_hosted.launch({});
        QTRY_VERIFY(!visibleWindows(WindowIdentifier::startup).isEmpty());
        // The launch took the earlier choice, and Settings shows it.
        QCOMPARE(ThemeStore::shared().selectedID(), QStringLiteral("sepia"));
        QCOMPARE(ThemeStore::shared().current().id, QStringLiteral("sepia"));
        SettingsView* settings = SettingsView::openAt(SettingsCategory::general);
        QVERIFY(settings);
        QTRY_VERIFY(qobject_cast<GeneralPane*>(settings->detail()));
        auto* pane = qobject_cast<GeneralPane*>(settings->detail());
        QVERIFY(pane->themeSegment(QStringLiteral("sepia"))->isChecked());

        // The writer picks Midnight: it is in force now and at the next launch.
        QAbstractButton* midnight = pane->themeSegment(QStringLiteral("midnight"));
        QTest::mouseClick(midnight, Qt::LeftButton);
        QTRY_COMPARE(ThemeStore::shared().selectedID(), QStringLiteral("midnight"));
        QVERIFY(midnight->isChecked());
        QCOMPARE(keptTheme(), std::optional<QString>(QStringLiteral("midnight")));
        settings->close();
    }
};

VIVEVOD_REGISTER_TEST(ThemeChoiceTest);
#include "ThemeChoiceTest.moc"
