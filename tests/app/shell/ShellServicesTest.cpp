/*
 * Runs the shell's developer unlock, backend switch, older-edition offer and system shortcuts
 * against preference files in a temporary directory. Alerts do not open: init() swaps in a
 * presenter that records each one in m_alerts and answers with the next button index from
 * m_answers, and the tests read both. The presenter, the DeveloperUnlock hooks and the
 * WindowManager factory are process-wide and point into the running test, so they are set back to
 * null when it is done. Qt Test runs init() before and cleanup() after each test slot.
 */
#include "ShellTestSupport.h"
#include "platform/UserDefaults.h"
#include "shell/Alert.h"
#include "shell/AppDelegate.h"
#include "shell/DeveloperUnlock.h"
#include "shell/LegacyEditionCheck.h"
#include "shell/SystemShortcuts.h"
#include "support/TestRegistry.h"
#include "windowing/CommandNames.h"
#include "windowing/RecentDocuments.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vivevod;

namespace {

// The text is what the key event would carry as typed input; it stays empty for keys such as the
// arrows, which are told apart by key code alone.
struct Key {
    int key;
    QString text;
};

// The event goes straight to handle(), so no window, focus or event loop is involved.
void press(DeveloperUnlock& unlock, const Key& k) {
    unlock.handle(QKeyEvent(QEvent::KeyPress, k.key, Qt::NoModifier, k.text));
}

// A document root that holds staged edits.
class EditsContent : public TestDocumentContent, public PendingEditsTarget {
  public:
    int staged = 3;
    QList<bool> resolved;
    // Returns the number of edits staged and leaves none, whichever way they are resolved: the
    // first call gives 3, a second gives 0. The flag is still recorded when nothing was staged.
    int resolveAllPendingEdits(bool accept) override {
        resolved.append(accept);
        return std::exchange(staged, 0);
    }
};

}  // namespace

// m_dir lives as long as the test object and is shared by its tests, so each one names its own
// JSON file to keep its preferences apart.
class ShellServicesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QList<Alert> m_alerts;
    // Button indices are used up from the front; with none left the presenter returns -1.
    QList<int> m_answers;

  private slots:
    void init() {
        m_alerts.clear();
        m_answers.clear();
        Alert::presenter() = [this](const Alert& alert) {
            m_alerts.append(alert);
            return m_answers.isEmpty() ? -1 : m_answers.takeFirst();
        };
    }
    void cleanup() {
        Alert::presenter() = nullptr;
        resetWindows();
    }

    void unlockSlidesOverTheLastElevenKeys() {
        UserDefaults defaults(m_dir.filePath(QStringLiteral("unlock.json")));
        // Only the SHA-256 of this text is handed to the unlock, so the tokens made from key
        // presses must rebuild it exactly: names, letter case and the " > " between them.
        const QString phrase = QStringLiteral(
            "ArrowUp > ArrowUp > ArrowDown > ArrowDown > a > b > Enter > Enter > Backspace > "
            "Delete > x");
        DeveloperUnlock unlock(
            QCryptographicHash::hash(phrase.toUtf8(), QCryptographicHash::Sha256).toHex(),
            defaults);
        // One key for each token of the phrase. Return and the keypad's Enter are different Qt
        // keys but must both give the token "Enter".
        const QList<Key> keys = {{Qt::Key_Up, {}},
                                 {Qt::Key_Up, {}},
                                 {Qt::Key_Down, {}},
                                 {Qt::Key_Down, {}},
                                 {Qt::Key_A, QStringLiteral("a")},
                                 {Qt::Key_B, QStringLiteral("b")},
                                 {Qt::Key_Return, {}},
                                 {Qt::Key_Enter, {}},
                                 {Qt::Key_Backspace, {}},
                                 {Qt::Key_Delete, {}},
                                 {Qt::Key_X, QStringLiteral("x")}};
        // Extra keys first, and a key without a token, do not get in the way.
        press(unlock, {Qt::Key_Z, QStringLiteral("z")});
        press(unlock, {Qt::Key_Shift, {}});
        for (const Key& k : keys) {
            // Checked before each press, so the flag may not be set until the eleventh key has
            // arrived.
            QVERIFY(!defaults.boolForKey(QString::fromLatin1(DeveloperUnlock::unlockedKey)));
            press(unlock, k);
        }
        // Twelve tokens were made, the "z" and the eleven of the phrase, so the oldest must have
        // been dropped; Shift made none.
        QCOMPARE(unlock.recent().size(), DeveloperUnlock::tokenCount);
        QVERIFY(defaults.boolForKey(QString::fromLatin1(DeveloperUnlock::unlockedKey)));
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().message, QStringLiteral("Developer Mode Unlocked"));
        // Typing the phrase again once unlocked raises a different alert from the first time.
        for (const Key& k : keys) {
            press(unlock, k);
        }
        QCOMPARE(m_alerts.last().message, QStringLiteral("Developer Mode"));
        // Release builds never show the switches, whatever the preferences say.
        QCOMPARE(DeveloperUnlock::isUnlocked(defaults), DeveloperUnlock::available);
    }

    void developerModeSwitchesSignOutOnlyOnChange() {
        UserDefaults defaults(m_dir.filePath(QStringLiteral("dev.json")));
        int signOuts = 0;
        int reconfigured = 0;
        DeveloperUnlock::signOut() = [&] { ++signOuts; };
        DeveloperUnlock::reconfigure() = [&] { ++reconfigured; };
        DeveloperUnlock::setEnabled(true, defaults);
        // Repeating the same value must do nothing: signOuts stays at 1 until lock() turns the
        // mode off and makes it 2.
        DeveloperUnlock::setEnabled(true, defaults);
        QCOMPARE(signOuts, 1);
        DeveloperUnlock::lock(defaults);
        QCOMPARE(signOuts, 2);
        QCOMPARE(reconfigured, 2);
        DeveloperUnlock::lock(defaults);  // development backend already off: no reconfiguration
        QCOMPARE(reconfigured, 2);
        // The hooks refer to the two counters on this stack frame, so they must not outlive it.
        DeveloperUnlock::signOut() = nullptr;
        DeveloperUnlock::reconfigure() = nullptr;
    }

    void olderEditionIsOfferedUntilDeclinedThreeTimes() {
        QTemporaryDir data;
        UserDefaults defaults(m_dir.filePath(QStringLiteral("legacy.json")));
        LegacyEditionCheck check(defaults, {data.path()});
        check.checkAtLaunch();
        QVERIFY(m_alerts.isEmpty());  // nothing installed: silent
        // Asked for explicitly, the search reports an empty result with an alert, where the launch
        // check stays silent.
        check.findOldInstalls();
        QCOMPARE(m_alerts.last().message, QStringLiteral("No older Vivevod found"));

        QDir(data.path()).mkpath(QStringLiteral("applications"));
        const QString entry =
            data.filePath(QStringLiteral("applications/ziri.roredodaz.Vivevod.desktop"));
        // An empty file is enough, as the edition is found by the path of its desktop entry under
        // the data directory.
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(check.locate(), std::optional(entry));
        for (int launch = 0; launch < 4; ++launch) {
            // Assigned, not appended, so the answer left over from a launch without an alert does
            // not pile up.
            m_answers = {2};  // "Not now"
            check.checkAtLaunch();
        }
        // The 1 is the earlier "No older Vivevod found" alert; launches one to three add an offer
        // each, which makes 4.
        QCOMPARE(m_alerts.size(), 1 + 3);  // the fourth launch offers nothing
        QCOMPARE(m_alerts.last().buttons,
                 (QStringList{QStringLiteral("Move to Trash"),
                              QStringLiteral("Show in File Manager"), QStringLiteral("Not now")}));
        QCOMPARE(defaults.integerForKey(QString::fromLatin1(LegacyEditionCheck::dismissCountKey)),
                 3);
    }

    void shortcutsActOnTheFrontDocument() {
        AppDelegate delegate;
        // Set by the factory when a window is opened, so that the test can read which calls
        // reached the document.
        EditsContent* content = nullptr;
        delegate.contentFactory = [&] {
            content = new EditsContent;
            return content;
        };
        WindowManager::shared().editorFactory = [&](const std::optional<QUrl>& url) {
            delegate.openEditorWindow(url);
        };
        // No document window: Go to Scene fails, pending edits fail, New Screenplay opens one.
        QCOMPARE(SystemShortcuts::goToScene().error().kind,
                 SystemShortcuts::Error::Kind::noActiveScript);
        QCOMPARE(SystemShortcuts::acceptAllPendingEdits().error().message,
                 QStringLiteral("No Vivevod script is open. Open or create a script first."));
        QVERIFY(SystemShortcuts::newScreenplay());
        QCOMPARE(WindowManager::shared().documentWindowCount(), 1);
        // The window opens inside its screen's available area, its frame included (this screen
        // is no larger than the usual window).
        QWidget* window = WindowManager::shared().documentWindows().constFirst();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect room = window->screen()->availableGeometry();
        // Guards the check below: on a larger screen the window would fit without being adjusted
        // and the test would prove nothing.
        QVERIFY(room.width() < 1500 || room.height() < 900);
        // The window system may place and frame the window after it is exposed, so the condition
        // is polled instead of read once.
        QTRY_VERIFY2(room.contains(window->frameGeometry()),
                     qPrintable(QStringLiteral("frame %1,%2 %3x%4 in %5x%6")
                                    .arg(window->frameGeometry().x())
                                    .arg(window->frameGeometry().y())
                                    .arg(window->frameGeometry().width())
                                    .arg(window->frameGeometry().height())
                                    .arg(room.width())
                                    .arg(room.height())));
        QVERIFY(window->frameGeometry() != window->geometry());  // it has a frame
        QVERIFY(SystemShortcuts::goToScene());
        QCOMPARE(SystemShortcuts::acceptAllPendingEdits().value(), 3);
        // Accepting has already emptied the staged edits, so rejecting succeeds with a count of 0
        // and is not an error.
        QCOMPARE(SystemShortcuts::rejectAllPendingEdits().value(), 0);
        QCOMPARE(content->resolved, (QList<bool>{true, false}));

        // Open Recent matches file names without regard to case, most recent first.
        RecentDocuments recents = RecentDocuments::standard();
        // The standard list is shared, so it is emptied before and after to keep entries from
        // other tests out and these from staying behind.
        recents.clear();
        // Both names contain "pilot"; this one is noted first and is therefore the older, so
        // "PILOT" must pick Pilot.fol.
        recents.noteNewRecentDocument(QUrl::fromLocalFile(QStringLiteral("/x/pilot-old.fol")));
        recents.noteNewRecentDocument(QUrl::fromLocalFile(QStringLiteral("/x/Pilot.fol")));
        std::optional<QUrl> posted;
        // Context object of the connection: declared after posted, it is destroyed first and cuts
        // the connection while posted still exists.
        QObject listener;
        QObject::connect(&CommandSignals::shared(), &CommandSignals::openRecent, &listener,
                         [&](const QUrl& url) { posted = url; });
        QCOMPARE(SystemShortcuts::openRecentScreenplay(QStringLiteral("PILOT")).value(),
                 QStringLiteral("Pilot.fol"));
        QCOMPARE(posted, std::optional(QUrl::fromLocalFile(QStringLiteral("/x/Pilot.fol"))));
        QCOMPARE(SystemShortcuts::openRecentScreenplay(QStringLiteral("Zed")).error().message,
                 QStringLiteral("No recent script matched \"Zed\". Try a different name."));
        recents.clear();
        // The factory refers to the local delegate, while the shared WindowManager lives on.
        WindowManager::shared().editorFactory = nullptr;
    }
};

VIVEVOD_REGISTER_TEST(ShellServicesTest);
#include "ShellServicesTest.moc"
