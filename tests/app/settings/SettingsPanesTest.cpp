/*
 * Tests the settings panes on their own, outside the settings window, over a SettingsFixture with
 * temporary preferences. Data is followed both ways: a click has to reach the preferences or the
 * theme store, and a write made there by something else has to move the control. Switches are
 * found by an object name equal to their preference key, and explanatory texts by the name
 * "caption", so renaming either breaks the lookups. Update checks and telemetry choices end in the
 * fixture's counters and lists.
 */
#include "SettingsTestSupport.h"
#include "platform/AppUpdater.h"
#include "renderkit/Theme.h"
#include "settings/GeneralPane.h"
#include "settings/SettingsForm.h"
#include "settings/UpdatesPane.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>

using namespace vivevod;
using namespace vivevod::test;

namespace {

// Searches the whole tree below the pane, so a switch inside a scroll area is found too. Gives
// null when no switch has this key as its object name.
BoundToggle* toggle(QWidget& pane, const QString& key) {
    return pane.findChild<BoundToggle*>(key);
}

// Clicks 8 pixels from the left edge at half height, where the indicator is, because the middle of
// a wide switch can lie past its label. A null button fails the test but returns only from this
// helper, not from the test that called it.
void click(QAbstractButton* button) {
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Callers join the result with line breaks, so a phrase is found only when it stands within one
// caption, never across two.
QStringList captions(QWidget& pane) {
    QStringList texts;
    for (QLabel* label : pane.findChildren<QLabel*>(QStringLiteral("caption"))) {
        texts << label->text();
    }
    return texts;
}

}  // namespace

class SettingsPanesTest : public QObject {
    Q_OBJECT

  private slots:
    // Each switch shows its default while unset, stores what a click sets, and follows its key
    // when something else writes it.
    void togglesAreBoundToTheirKeys_data() {
        QTest::addColumn<bool>("general");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("unsetValue");
        QTest::addColumn<QString>("title");
        // The key also names the row, so a failure report tells which preference went wrong.
        const auto row = [](bool general, const char* key, bool unset, const char* title) {
            QTest::newRow(key) << general << QString::fromLatin1(key) << unset
                               << QString::fromUtf8(title);
        };
        row(true, "vivevod.outlineDrawerVisible", true, "Outline drawer");
        row(true, "vivevod.titlePageVisible", false, "Show title page on canvas");
        row(true, "vivevod.autosaveEnabled", true, "Autosave changes");
        row(true, "vivevod.confirmBeforeQuit", false, "Warn before quitting");
        row(false, "vivevod.tabCyclesElementType", true, "Tab cycles element types");
        row(false, "vivevod.showFountainMarkers", true, "Show Fountain markers");
        row(false, "vivevod.spellcheckEnabled", true, "Check spelling");
        row(false, "vivevod.continuationCueAutoInsert", true,
            "Auto-insert (CONT'D) on repeat cues");
        row(false, "vivevod.voiceDriftHintsEnabled", false, "Show voice-drift hints");
    }
    void togglesAreBoundToTheirKeys() {
        QFETCH(bool, general);
        QFETCH(QString, key);
        QFETCH(bool, unsetValue);
        QFETCH(QString, title);
        SettingsFixture f;
        // Declared after the fixture, so the pane is destroyed before the preferences it is bound
        // to.
        std::unique_ptr<QWidget> pane;
        if (general) {
            pane = std::make_unique<GeneralPane>(f.themes, f.defaults);
        } else {
            pane = std::make_unique<EditingPane>(f.defaults);
        }
        pane->resize(459, 440);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        BoundToggle* box = toggle(*pane, key);
        QVERIFY(box);
        QCOMPARE(box->text(), title);
        QCOMPARE(box->isChecked(), unsetValue);
        // Showing a default must not store it: an unset key and a key holding the default are
        // different states.
        QVERIFY(!f.defaults.objectForKey(key));

        // Scrolled into view, then clicked like a writer would.
        pane->findChild<QScrollArea*>()->ensureWidgetVisible(box);
        click(box);
        QVERIFY(f.defaults.objectForKey(key).has_value());
        QCOMPARE(f.defaults.boolForKey(key), !unsetValue);
        click(box);
        // Back at the default value, the key has to stay stored. With autosave, on while unset,
        // the first click stores false and the second stores true instead of removing the key.
        QVERIFY(f.defaults.objectForKey(key).has_value());
        QCOMPARE(f.defaults.boolForKey(key), unsetValue);

        // A menu writing the same key moves the switch at once.
        f.defaults.setBool(key, !unsetValue);
        // Checked without running the event loop, so the switch has to follow within the write
        // itself.
        QCOMPARE(box->isChecked(), !unsetValue);
        // Removing the key brings back the default, not the value stored last.
        f.defaults.removeObject(key);
        QCOMPARE(box->isChecked(), unsetValue);
    }

    // The captions name this platform's keys and menus.
    void captionsUseThisPlatformsKeys() {
        SettingsFixture f;
        GeneralPane general(f.themes, f.defaults);
        const QString all = captions(general).join(QLatin1Char('\n'));
        QVERIFY(!all.contains(QChar(0x2318)));  // no Command key sign
        QVERIFY(all.contains(QLatin1String("Ctrl+Q")));
        // An empty function is enough here, since only the captions are read and no check is asked
        // for.
        UpdatesPane updates(f.defaults, {});
        QVERIFY(captions(updates)
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("Help ▸ Check for Updates…")));
    }

    // A segment per theme in menu order; choosing one asks the store, which stores the id.
    void themePickerSetsTheTheme() {
        SettingsFixture f;
        GeneralPane pane(f.themes, f.defaults);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        const QStringList ids{"system", "light", "sepia", "focus", "midnight"};
        for (const QString& id : ids) {
            QVERIFY2(pane.themeSegment(id), qPrintable(id));
        }
        // Nothing is stored yet, so the choice falls on "system".
        QVERIFY(pane.themeSegment(QStringLiteral("system"))->isChecked());
        // One of several: a screen reader meets radio buttons, the chosen one checked.
        for (const QString& id : ids) {
            QAccessibleInterface* spoken =
                QAccessible::queryAccessibleInterface(pane.themeSegment(id));
            QCOMPARE(spoken->role(), QAccessible::RadioButton);
            // The state's flags are bit fields; the cast gives QCOMPARE a plain bool to set
            // against the one on the right.
            QCOMPARE(bool(spoken->state().checked), id == QLatin1String("system"));
        }
        QSignalSpy changes(&f.themes, &ThemeStore::selectedIDChanged);
        QAbstractButton* sepia = pane.themeSegment(QStringLiteral("sepia"));
        QTest::mouseClick(sepia, Qt::LeftButton);
        // The store may take up the choice after the click has returned, so its id is polled; the
        // stored preference, the segment and the signal count are read only after that.
        QTRY_COMPARE(f.themes.selectedID(), QStringLiteral("sepia"));
        QVERIFY(f.defaults.stringForKey(QStringLiteral("vivevod.theme")) ==
                QStringLiteral("sepia"));
        QVERIFY(sepia->isChecked());
        QCOMPARE(changes.count(), 1);
        // The selected one again changes nothing.
        QTest::mouseClick(sepia, Qt::LeftButton);
        // Lets queued work run first. Without it a second change still on its way would be missed
        // and the count would look right too early.
        SettingsFixture::settle();
        QCOMPARE(changes.count(), 1);
        // A change made elsewhere moves the segment.
        f.themes.set(Theme::midnight());
        QTRY_VERIFY(pane.themeSegment(QStringLiteral("midnight"))->isChecked());
    }

    // With nothing stored, automatic checks are on and the picker stands at "Hour". The steps
    // build on each other: the week chosen first has to survive switching the checks off, and the
    // odd value is then written while the picker is disabled.
    void updatesPaneCadence() {
        SettingsFixture f;
        UpdatesPane pane(f.defaults, [&f] { ++f.updateChecks; });
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // The keys come from AppUpdater, so the pane is tested against the names the updater
        // declares.
        const QString autoKey = QString::fromLatin1(AppUpdater::automaticChecksKey);
        const QString intervalKey = QString::fromLatin1(AppUpdater::checkIntervalKey);
        QComboBox* picker = pane.intervalPicker();
        QVERIFY(toggle(pane, autoKey)->isChecked());
        QCOMPARE(picker->currentText(), QStringLiteral("Hour"));
        QVERIFY(picker->isEnabled());
        QStringList labels;
        for (int i = 0; i < picker->count(); ++i) {
            labels << picker->itemText(i);
        }
        QCOMPARE(labels, (QStringList{"Hour", "4 hours", "Day", "Week"}));

        // Choosing "Week" with the keyboard stores its seconds.
        picker->setFocus();
        // End jumps to the last entry, which the comparison above has shown to be "Week".
        QTest::keyClick(picker, Qt::Key_End);
        // 7 days of 86400 seconds make 604800.
        QCOMPARE(f.defaults.integerForKey(intervalKey), std::int64_t(604800));

        // Automatic checks off: the picker is disabled and the interval stays.
        click(toggle(pane, autoKey));
        QCOMPARE(f.defaults.boolForKey(autoKey), false);
        QVERIFY(!picker->isEnabled());
        QCOMPARE(f.defaults.integerForKey(intervalKey), std::int64_t(604800));

        // A stored value that is none of the choices shows no choice and is left alone.
        f.defaults.setInteger(intervalKey, 1234);
        // The four choices are 3600, 14400, 86400 and 604800 seconds, so 1234 matches none and the
        // picker goes to -1, Qt's index for no selection. That move is itself an index change; if
        // it were written back like a user's choice, the stored 1234 would be lost.
        QCOMPARE(picker->currentIndex(), -1);
        QCOMPARE(f.defaults.integerForKey(intervalKey), std::int64_t(1234));
    }

    // "Check Now" asks for a check on the next turn, not inside the click.
    void checkNowDefersTheCheck() {
        SettingsFixture f;
        // The pane counts through the function given here; the fixture's services.checkForUpdates
        // plays no part.
        UpdatesPane pane(f.defaults, [&f] { ++f.updateChecks; });
        pane.show();
        QTest::mouseClick(pane.checkNowButton(), Qt::LeftButton);
        // mouseClick returns after the button has handled the event, so a count still at 0 shows
        // that the check was put off.
        QCOMPARE(f.updateChecks, 0);
        QTRY_COMPARE(f.updateChecks, 1);
        // Only the start is compared, as the rest depends on the version of the running program.
        QVERIFY(pane.findChild<QLabel*>(QStringLiteral("version"))
                    ->text()
                    .startsWith(QLatin1String("Version ")));
    }

    void versionText_data() {
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << "2.1"
                              << "340"
                              << "2.1 (340)";
        // Each missing part gets its own question mark, so a known version is still shown without
        // its build.
        QTest::newRow("no build") << "2.1" << QString() << "2.1 (?)";
        QTest::newRow("neither") << QString() << QString() << "? (?)";
    }
    void versionText() {
        QFETCH(QString, shortVersion);
        QFETCH(QString, build);
        QFETCH(QString, text);
        // A null text in a row stands for a missing part; an empty one would count as given.
        const auto part = [](const QString& value) {
            return value.isNull() ? std::nullopt : std::optional<QString>(value);
        };
        QCOMPARE(UpdatesPane::versionText(part(shortVersion), part(build)), text);
    }

    // Off while unset; only the writer's changes reach the telemetry client, once each.
    void privacyOptIn() {
        SettingsFixture f;
        PrivacyPane pane(
            f.defaults, [&f](bool enabled) { f.optIns.push_back(enabled); }, PrivacyDisclosure{});
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        const QString key = QStringLiteral("vivevod.analyticsEnabled");
        BoundToggle* analytics = toggle(pane, key);
        QVERIFY(!analytics->isChecked());
        // Showing the pane must not report the unset state as a choice.
        QVERIFY(f.optIns.empty());
        click(analytics);
        QCOMPARE(f.defaults.boolForKey(key), true);
        // Comparing the whole list checks number and order together: a click reported twice would
        // give two entries here.
        QCOMPARE(f.optIns, std::vector<bool>{true});
        click(analytics);
        QCOMPARE(f.defaults.boolForKey(key), false);
        QCOMPARE(f.optIns, (std::vector<bool>{true, false}));
    }

    // The pane says what this build sends and where: with an analytics service, the events sent
    // whatever the switch says (and none that the code never sends), the service's host, and the
    // writing sessions with the script's title kept in the account; without one, that nothing is
    // sent for analytics at all.
    void privacyTextsSayWhatThisBuildSends_data() {
        QTest::addColumn<bool>("analytics");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QStringList>("unsaid");
        // Expected in both rows, because what goes to the account does not depend on an analytics
        // service.
        const QStringList sessions{"api.example.test", "writing session", "title",
                                   "the file's name"};
        QTest::newRow("analytics service")
            << true
            << sessions + QStringList{"stats.example.test",
                                      "launches",
                                      "quits",
                                      "version",
                                      "not clean",
                                      "the length of each writing session",
                                      "this very setting",
                                      "install id"}
            << QStringList{"crashes", "hangs", "assistant's tools", "no analytics service"};
        QTest::newRow("no analytics service")
            << false << sessions + QStringList{"no analytics service", "nothing is sent"}
            << QStringList{"stats.example.test", "launches and quits", "crash"};
    }

    void privacyTextsSayWhatThisBuildSends() {
        QFETCH(bool, analytics);
        QFETCH(QStringList, said);
        QFETCH(QStringList, unsaid);
        SettingsFixture f;
        PrivacyDisclosure privacy;
        // Leaving analyticsHost unset is how a build without an analytics service is described to
        // the pane.
        if (analytics) {
            privacy.analyticsHost = QStringLiteral("stats.example.test");
        }
        privacy.accountHost = QStringLiteral("api.example.test");
        PrivacyPane pane(f.defaults, {}, privacy);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        const QString shown = captions(pane).join(QLatin1Char('\n'));
        // Case is ignored so that a phrase also matches at the start of a sentence; the phrase
        // itself is the failure message.
        for (const QString& phrase : said) {
            QVERIFY2(shown.contains(phrase, Qt::CaseInsensitive), qPrintable(phrase));
        }
        for (const QString& phrase : unsaid) {
            QVERIFY2(!shown.contains(phrase, Qt::CaseInsensitive), qPrintable(phrase));
        }
    }
};

VIVEVOD_REGISTER_TEST(SettingsPanesTest);
#include "SettingsPanesTest.moc"
