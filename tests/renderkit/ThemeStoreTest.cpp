/*
 * Checks how a theme store turns a stored id, a new choice and the system's appearance into the
 * theme in force, its change signals and the look of the windows. The fixture gives the store a
 * storage in memory, an appearance that tests can switch by hand, and two widgets of which only
 * the editor may be restyled. Choices take effect through the event loop, so tests act, call
 * settle() and only then look at ids, writes, signals and windows. A window without a look of its
 * own reports an empty optional and follows the system.
 */
#include "renderkit/SystemAppearance.h"
#include "renderkit/widgets/ThemeStore.h"
#include "renderkit/widgets/WindowAppearance.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <map>
#include <memory>

using namespace vivevod;

namespace {

// An appearance that changes only when a test says so. It declares no signals or slots of its own,
// so it can emit the inherited signal without a Q_OBJECT macro.
class SwitchableAppearance : public SystemAppearance {
  public:
    explicit SwitchableAppearance(Appearance initial) : m_current(initial) {}
    Appearance appearance() const override { return m_current; }
    // Emits even when the value stays the same, which lets a test send a repeated notification.
    // The value is set before the signal, so a slot that reads appearance() during the emit gets
    // the new one.
    void switchTo(Appearance appearance) {
        m_current = appearance;
        emit appearanceChanged();
    }

  private:
    Appearance m_current;
};

// Keeps settings in a map. A missing key gives an empty optional, which stays distinct from any
// stored string.
class MemoryStorage : public ThemeStore::Storage {
  public:
    std::optional<QString> string(const QString& key) const override {
        const auto it = values.find(key);
        // The explicit optional is needed because nullopt and a QString have no common type for
        // the conditional operator.
        return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void setString(const QString& key, const QString& value) override {
        values[key] = value;
        // Counts every call, even one that stores the same value again, so a count of 0 proves
        // that nothing was written.
        ++writes;
    }
    std::map<QString, QString> values;
    int writes = 0;
};

// A store over its own storage, appearance and centre, with an editor window and a start window.
struct ThemeFixture {
    // The stored id has to be in place before the store is created, since tests read the selection
    // straight after construction. It goes into the map directly, which leaves the write count at
    // 0.
    explicit ThemeFixture(std::optional<QString> stored,
                          Appearance appearanceValue = Appearance::light)
        : appearance(appearanceValue) {
        if (stored) {
            storage.values[ThemeStore::userDefaultsKey] = *stored;
        }
        // The object name is the only thing that sets the two widgets apart, so it decides which
        // one may be restyled.
        editor->setObjectName(QStringLiteral("editor"));
        startup->setObjectName(QStringLiteral("startup"));
        store = std::make_unique<ThemeStore>(&storage, this->appearance);
        // An observer of the theme in force sees the windows already in the new look.
        QObject::connect(store.get(), &ThemeStore::currentChanged, store.get(),
                         [this] { darkAtChange.append(editorLooksDark()); });
    }
    // Lets the store's queued work run.
    static void settle() {
        // Further passes pick up work that was queued while an earlier pass ran.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // Judges by the palette's window colour, so it also gives an answer for a window with no look
    // of its own.
    bool editorLooksDark() const {
        return editor->palette().color(QPalette::Window).lightnessF() < 0.5;
    }

    // Members are destroyed in reverse order, so the store goes before the storage, appearance and
    // windows declared above it. Keep it below them.
    MemoryStorage storage;
    SwitchableAppearance appearance;
    std::unique_ptr<QWidget> editor = std::make_unique<QWidget>();
    std::unique_ptr<QWidget> startup = std::make_unique<QWidget>();
    std::unique_ptr<ThemeStore> store;
    // Gains one entry for each currentChanged, taken during the signal, so it records the number
    // and order of announcements as well as the look.
    QList<bool> darkAtChange;
};

}  // namespace

class ThemeStoreTest : public QObject {
    Q_OBJECT

  private slots:
    void firstLaunchFollowsTheAppearance_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("expected");
        QTest::newRow("light") << false << QStringLiteral("light");
        QTest::newRow("dark") << true << QStringLiteral("focus");
    }
    // With nothing stored, the selected id is "system" while the theme in force is already
    // resolved: "light" for a light system, "focus" for a dark one.
    void firstLaunchFollowsTheAppearance() {
        QFETCH(bool, dark);
        QFETCH(QString, expected);
        ThemeFixture f(std::nullopt, dark ? Appearance::dark : Appearance::light);
        QCOMPARE(f.store->selectedID(), QStringLiteral("system"));
        QCOMPARE(f.store->current().id, expected);
        // Runs the event loop so that anything queued during construction would show up in the
        // checks below.
        ThemeFixture::settle();
        // Creating the store announces nothing and touches no window.
        QVERIFY(f.darkAtChange.isEmpty());
        QCOMPARE(WindowAppearance::of(f.editor.get()), std::nullopt);
    }

    void storedChoiceGivesTheWindowsItsLook_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("darkWindows");
        QTest::newRow("midnight") << QStringLiteral("midnight") << QStringLiteral("midnight")
                                  << true;
        // Sepia has light paper but counts as a dark theme, and the window look goes by the theme.
        QTest::newRow("sepia") << QStringLiteral("sepia") << QStringLiteral("sepia") << true;
        QTest::newRow("focus") << QStringLiteral("focus") << QStringLiteral("focus") << true;
        QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("light") << false;
    }
    void storedChoiceGivesTheWindowsItsLook() {
        QFETCH(QString, stored);
        QFETCH(QString, current);
        QFETCH(bool, darkWindows);
        // The fixture's system is light by default, so the dark rows also show that a stored theme
        // wins over the system.
        ThemeFixture f(stored);
        QCOMPARE(f.store->selectedID(), stored);
        QCOMPARE(f.store->current().id, current);
        // Creating the store leaves windows alone, so the look has to be applied by hand. This
        // works at once, without the event loop.
        f.store->applyToWindows();
        QCOMPARE(WindowAppearance::of(f.editor.get()),
                 darkWindows ? Appearance::dark : Appearance::light);
        QCOMPARE(f.editorLooksDark(), darkWindows);
        // Only document windows are touched.
        QCOMPARE(WindowAppearance::of(f.startup.get()), std::nullopt);
    }

    // An id that matches no theme is kept as the selection and falls back to the system theme
    // itself. Unlike a selected "system", it is not resolved further to "light" or "focus".
    void unknownStoredIDKeepsItsIDAndShowsSystem() {
        ThemeFixture f(QStringLiteral("unknown"));
        QCOMPARE(f.store->selectedID(), QStringLiteral("unknown"));
        QCOMPARE(f.store->current().id, QStringLiteral("system"));
    }

    void setHopsToTheEventLoopThenStoresAndAnnounces() {
        ThemeFixture f(std::nullopt);
        QSignalSpy currentChanged(f.store.get(), &ThemeStore::currentChanged);
        f.store->set(Theme::midnight());
        QCOMPARE(f.store->selectedID(), QStringLiteral("system"));  // not yet
        ThemeFixture::settle();
        QCOMPARE(f.store->selectedID(), QStringLiteral("midnight"));
        QCOMPARE(f.store->current().id, QStringLiteral("midnight"));
        QCOMPARE(f.storage.values[ThemeStore::userDefaultsKey], QStringLiteral("midnight"));
        QCOMPARE(currentChanged.count(), 1);
        QCOMPARE(f.darkAtChange, QList<bool>{true});
        QVERIFY(f.editorLooksDark());
        QCOMPARE(WindowAppearance::of(f.startup.get()), std::nullopt);
    }

    // Choosing the theme already selected is a complete no-op: no write, no signal, and not even a
    // first look for the editor window.
    void setWithTheSelectedIDDoesNothing() {
        ThemeFixture f(QStringLiteral("sepia"));
        QSignalSpy selected(f.store.get(), &ThemeStore::selectedIDChanged);
        f.store->set(Theme::sepia());
        ThemeFixture::settle();
        QCOMPARE(f.storage.writes, 0);
        QCOMPARE(selected.count(), 0);
        QVERIFY(f.darkAtChange.isEmpty());
        QCOMPARE(WindowAppearance::of(f.editor.get()), std::nullopt);
    }

    void onlyTheIDOfTheGivenThemeCounts() {
        ThemeFixture f(std::nullopt);
        // A copy that keeps midnight's id but has red paper. The store must find its own theme by
        // that id, so the full comparison below sees no red.
        Theme forged = Theme::midnight();
        forged.paperBackground = ThemeColor(QColor(Qt::red));
        f.store->set(forged);
        ThemeFixture::settle();
        QCOMPARE(f.store->current(), Theme::midnight());
    }

    // The selection moves from "system" to "light" while the theme in force stays light. No theme
    // change is announced, yet the editor goes from following the system to being held light.
    void choosingLightWhileSystemIsLightHoldsTheWindowsLight() {
        ThemeFixture f(std::nullopt, Appearance::light);
        QSignalSpy currentChanged(f.store.get(), &ThemeStore::currentChanged);
        f.store->set(Theme::light());
        ThemeFixture::settle();
        QCOMPARE(f.store->selectedID(), QStringLiteral("light"));
        QCOMPARE(f.store->current().id, QStringLiteral("light"));
        QCOMPARE(currentChanged.count(), 0);  // the theme in force is the same
        QVERIFY(f.darkAtChange.isEmpty());
        QCOMPARE(WindowAppearance::of(f.editor.get()), Appearance::light);

        // The writer chose light: the system turning dark changes nothing.
        f.appearance.switchTo(Appearance::dark);
        ThemeFixture::settle();
        QCOMPARE(f.store->current().id, QStringLiteral("light"));
        QVERIFY(f.darkAtChange.isEmpty());
        QCOMPARE(WindowAppearance::of(f.editor.get()), Appearance::light);
        QVERIFY(!f.editorLooksDark());
    }

    // The reverse step: the theme in force stays light, but the editor's own look must be removed,
    // or it would stay light when the system turns dark.
    void choosingSystemAgainLetsTheWindowsFollow() {
        ThemeFixture f(QStringLiteral("light"), Appearance::light);
        f.store->applyToWindows();
        QCOMPARE(WindowAppearance::of(f.editor.get()), Appearance::light);
        f.store->set(Theme::system());
        ThemeFixture::settle();
        QCOMPARE(f.store->selectedID(), QStringLiteral("system"));
        QCOMPARE(f.store->current().id, QStringLiteral("light"));
        QCOMPARE(WindowAppearance::of(f.editor.get()), std::nullopt);
        QVERIFY(f.darkAtChange.isEmpty());

        f.appearance.switchTo(Appearance::dark);
        ThemeFixture::settle();
        QCOMPARE(f.store->current().id, QStringLiteral("focus"));
        QCOMPARE(f.darkAtChange, QList<bool>{true});
        QCOMPARE(WindowAppearance::of(f.editor.get()), std::nullopt);
        QVERIFY(f.editorLooksDark());  // following a dark system
    }

    // Three notifications arrive but only two change the theme, light to focus and back, so two
    // announcements are expected.
    void appearanceSwitchesAnnounceOncePerSwitch() {
        ThemeFixture f(std::nullopt, Appearance::light);
        QSignalSpy currentChanged(f.store.get(), &ThemeStore::currentChanged);
        f.appearance.switchTo(Appearance::dark);
        ThemeFixture::settle();
        QCOMPARE(f.store->current().id, QStringLiteral("focus"));
        f.appearance.switchTo(Appearance::dark);  // no change of the theme in force
        ThemeFixture::settle();
        f.appearance.switchTo(Appearance::light);
        ThemeFixture::settle();
        QCOMPARE(f.store->current().id, QStringLiteral("light"));
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(f.darkAtChange, (QList<bool>{true, false}));
        QCOMPARE(currentChanged.count(), 2);
    }

    void appearanceIsIgnoredForAnExplicitChoice() {
        ThemeFixture f(QStringLiteral("sepia"), Appearance::light);
        f.appearance.switchTo(Appearance::dark);
        ThemeFixture::settle();
        QCOMPARE(f.store->current().id, QStringLiteral("sepia"));
        QVERIFY(f.darkAtChange.isEmpty());
    }

    // Storage is optional: without it the store starts at "system", here resolved to focus by the
    // dark appearance, and a choice still takes effect while the store lives.
    void storeWithoutStorageStartsAtSystem() {
        SwitchableAppearance appearance(Appearance::dark);
        ThemeStore store(nullptr, appearance);
        QCOMPARE(store.selectedID(), QStringLiteral("system"));
        QCOMPARE(store.current().id, QStringLiteral("focus"));
        store.set(Theme::midnight());
        ThemeFixture::settle();
        QCOMPARE(store.current().id, QStringLiteral("midnight"));
    }
};

VIVEVOD_REGISTER_TEST(ThemeStoreTest);
#include "ThemeStoreTest.moc"
