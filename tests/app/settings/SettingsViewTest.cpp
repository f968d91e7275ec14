#include "SettingsTestSupport.h"
#include "settings/SettingsCategory.h"
#include "settings/SettingsCategorySignals.h"
#include "support/TestRegistry.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>

using namespace vivevod;
using namespace vivevod::test;

namespace {

QStringList rowTitles(const SettingsView& view) {
    QStringList titles;
    for (SettingsCategory category : view.visibleCategories()) {
        CategoryRow* row = view.row(category);
        titles << (row ? row->text() : QStringLiteral("<no row>"));
    }
    return titles;
}

// The sidebar's rows as laid out, top to bottom.
QStringList shownRows(const SettingsView& view) {
    QList<CategoryRow*> rows = view.findChildren<CategoryRow*>();
    std::sort(rows.begin(), rows.end(),
              [](CategoryRow* a, CategoryRow* b) { return a->y() < b->y(); });
    QStringList titles;
    for (CategoryRow* row : rows) {
        titles << row->text();
    }
    return titles;
}

void click(CategoryRow* row) {
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
}

}  // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT

  private slots:
    // The application's window keeps its preferences in the test folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A screen reader meets the window as a dialog named by its title, and Escape or Ctrl+W
    // closes it from anywhere in it, as the desktop's dialogs do.
    void closesFromTheKeyboardAndReadsAsADialog_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0;
        QTest::newRow("ctrl+w") << int(Qt::Key_W) << int(Qt::ControlModifier);
    }
    void closesFromTheKeyboardAndReadsAsADialog() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        SettingsFixture f;
        auto view = f.makeView();
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(view.get());
        QVERIFY(spoken);
        QCOMPARE(spoken->role(), QAccessible::Dialog);
        QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("Settings"));
        view->show();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        click(view->row(SettingsCategory::editing));
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr) {
            focus = view.get();
        }
        QVERIFY(focus == view.get() || view->isAncestorOf(focus));
        QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!view->isVisible());
    }

    void categoriesRoundTripTheirTitles() {
        QCOMPARE(settings_category::allCases().size(), std::size_t(8));
        for (SettingsCategory category : settings_category::allCases()) {
            QVERIFY(settings_category::fromTitle(settings_category::title(category)) == category);
        }
        QVERIFY(!settings_category::fromTitle(QStringLiteral("sync")));
        QVERIFY(!settings_category::fromTitle(QStringLiteral("Sync ")));
    }

    // Voice is offered only while the capability says true; losing it moves the selection
    // from Voice to General.
    void voiceRowFollowsTheCapability() {
        SettingsFixture f;
        auto view = f.makeView();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const QStringList seven{"General", "Editing", "Updates", "Privacy",
                                "Sync",    "Writing", "Account"};
        QCOMPARE(shownRows(*view), seven);
        QCOMPARE(view->size(), QSize(640, 440));
        f.voice.set(false);
        QCOMPARE(shownRows(*view), seven);

        f.voice.set(true);
        QCoreApplication::processEvents();
        QCOMPARE(rowTitles(*view).at(2), QStringLiteral("Voice"));
        QCOMPARE(shownRows(*view).size(), 8);
        click(view->row(SettingsCategory::voice));
        QCOMPARE(view->selectedCategory(), SettingsCategory::voice);
        QCOMPARE(detailName(*view), QStringLiteral("VoicePane"));

        f.voice.set(std::nullopt);
        QCOMPARE(view->selectedCategory(), SettingsCategory::general);
        QCOMPARE(detailName(*view), QStringLiteral("GeneralPane"));
        QVERIFY(!view->row(SettingsCategory::voice));
    }

    // Real clicks select rows; clicking the selected row again keeps its pane.
    void clickingRowsShowsTheirPanes() {
        SettingsFixture f;
        auto view = f.makeView();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QCOMPARE(detailName(*view), QStringLiteral("GeneralPane"));
        const struct {
            SettingsCategory category;
            const char* pane;
        } rows[] = {
            {SettingsCategory::editing, "EditingPane"}, {SettingsCategory::updates, "UpdatesPane"},
            {SettingsCategory::privacy, "PrivacyPane"}, {SettingsCategory::writing, "WritingPane"},
            {SettingsCategory::account, "AccountPane"}, {SettingsCategory::general, "GeneralPane"}};
        for (const auto& row : rows) {
            click(view->row(row.category));
            QCOMPARE(view->selectedCategory(), row.category);
            QCOMPARE(detailName(*view), QString::fromLatin1(row.pane));
            QVERIFY(view->row(row.category)->isSelected());
        }
        QWidget* pane = view->detail();
        click(view->row(SettingsCategory::general));
        QCOMPARE(view->detail(), pane);
        QCOMPARE(view->findChildren<CategoryRow*>().size(), 7);
        int selected = 0;
        for (CategoryRow* row : view->findChildren<CategoryRow*>()) {
            selected += row->isSelected() ? 1 : 0;
        }
        QCOMPARE(selected, 1);
    }

    // Until the sync area registers its pane, Sync says that sync is not available.
    void syncWithoutItsPaneSaysSo() {
        SettingsFixture f;
        auto view = f.makeView();
        view->show();
        click(view->row(SettingsCategory::sync));
        QCOMPARE(detailName(*view), QStringLiteral("UnavailablePane"));
        bool said = false;
        for (QLabel* label : view->detail()->findChildren<QLabel*>()) {
            said |= label->text().startsWith(QLatin1String("Sync is not available"));
        }
        QVERIFY(said);
    }

    // The two select notifications reach an open window.
    void selectNotifications() {
        SettingsFixture f;
        auto view = f.makeView();
        view->show();

        SettingsCategorySignals& requests = SettingsCategorySignals::shared();
        SettingsView::pendingCategory() = SettingsCategory::privacy;
        emit requests.selectCategory(SettingsCategory::privacy);
        QCOMPARE(view->selectedCategory(), SettingsCategory::privacy);
        QVERIFY(!SettingsView::pendingCategory());

        // Voice while it is not enabled: nothing changes, the slot keeps its request.
        SettingsView::pendingCategory() = SettingsCategory::voice;
        emit requests.selectCategory(SettingsCategory::voice);
        QCOMPARE(view->selectedCategory(), SettingsCategory::privacy);
        QVERIFY(SettingsView::pendingCategory() == SettingsCategory::voice);

        // Sync is selected without a test and empties the slot.
        emit requests.selectSyncCategory();
        QCOMPARE(view->selectedCategory(), SettingsCategory::sync);
        QVERIFY(!SettingsView::pendingCategory());
    }

    // The slot reaches a window that comes on screen afterwards, and is emptied either way.
    void pendingCategoryOnShow_data() {
        QTest::addColumn<SettingsCategory>("pending");
        QTest::addColumn<SettingsCategory>("shown");
        QTest::newRow("privacy") << SettingsCategory::privacy << SettingsCategory::privacy;
        QTest::newRow("voice, not enabled") << SettingsCategory::voice << SettingsCategory::general;
        QTest::newRow("account") << SettingsCategory::account << SettingsCategory::account;
    }
    void pendingCategoryOnShow() {
        QFETCH(SettingsCategory, pending);
        QFETCH(SettingsCategory, shown);
        SettingsFixture f;
        SettingsView::pendingCategory() = pending;
        auto view = f.makeView();
        QCOMPARE(view->selectedCategory(), SettingsCategory::general);
        view->show();
        QCOMPARE(view->selectedCategory(), shown);
        QVERIFY(!SettingsView::pendingCategory());
    }

    // The application's window: one at a time, opened at a category by the protocol whether
    // it is open already or not.
    void applicationWindowOpensAtACategory() {
        SettingsView::pendingCategory().reset();
        SettingsView* window = SettingsView::openAt(SettingsCategory::updates);
        QVERIFY(window);
        QCOMPARE(window->selectedCategory(), SettingsCategory::updates);
        QCOMPARE(SettingsView::openAt(SettingsCategory::privacy), window);
        QCOMPARE(window->selectedCategory(), SettingsCategory::privacy);
        QCOMPARE(SettingsView::openAtSync(), window);
        QCOMPARE(window->selectedCategory(), SettingsCategory::sync);
        QVERIFY(!SettingsView::pendingCategory());
        window->close();
        QTRY_VERIFY(SettingsView::existingWindow() == nullptr);
        // A new window opens on the category it showed last.
        window = SettingsView::openWindow();
        QCOMPARE(window->selectedCategory(), SettingsCategory::sync);
        click(window->row(SettingsCategory::editing));
        window->close();
        QTRY_VERIFY(SettingsView::existingWindow() == nullptr);
        window = SettingsView::openWindow();
        QCOMPARE(window->selectedCategory(), SettingsCategory::editing);
        // The one asked for wins.
        window->close();
        QTRY_VERIFY(SettingsView::existingWindow() == nullptr);
        window = SettingsView::openAt(SettingsCategory::account);
        QCOMPARE(window->selectedCategory(), SettingsCategory::account);
        window->close();
    }

    // The application's window opens centred over the window it was opened from, and wholly on
    // its screen when that window sits near the screen's edge.
    void applicationWindowOpensOnScreen() {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect room = screen->availableGeometry();
        QWidget from;
        from.resize(360, 160);
        from.move(room.left() + (room.width() - 360) / 2, room.bottom() - 170);
        from.show();
        from.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&from));
        SettingsView* window = SettingsView::openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY2(room.contains(window->geometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                .arg(window->x())
                                .arg(window->y())
                                .arg(window->width())
                                .arg(window->height())
                                .arg(room.width())
                                .arg(room.height())));
        QVERIFY(std::abs(window->geometry().center().x() - from.frameGeometry().center().x()) <= 2);
        window->close();
        QTRY_VERIFY(SettingsView::existingWindow() == nullptr);
    }

    // A screen reader meets the sidebar as a tab list whose rows are page tabs, the shown one
    // selected; a click moves the selection and says so.
    void rowsReadAsTabsWithTheirSelection() {
        SettingsFixture f;
        auto view = f.makeView();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const auto spoken = [&](SettingsCategory category) {
            return QAccessible::queryAccessibleInterface(view->row(category));
        };
        QCOMPARE(spoken(SettingsCategory::general)->role(), QAccessible::PageTab);
        QCOMPARE(spoken(SettingsCategory::general)->text(QAccessible::Name),
                 QStringLiteral("General"));
        QCOMPARE(spoken(SettingsCategory::general)->parent()->role(), QAccessible::PageTabList);
        QVERIFY(spoken(SettingsCategory::general)->state().selected);
        QVERIFY(spoken(SettingsCategory::sync)->state().selectable);
        QVERIFY(!spoken(SettingsCategory::sync)->state().selected);
        click(view->row(SettingsCategory::sync));
        QVERIFY(spoken(SettingsCategory::sync)->state().selected);
        QVERIFY(!spoken(SettingsCategory::general)->state().selected);
        // Its action presses it, as a click does.
        spoken(SettingsCategory::privacy)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(view->selectedCategory(), SettingsCategory::privacy);
    }

    // Every category drawn in its window; VIVEVOD_RENDER_DIR keeps the images for a look.
    void rendersEveryCategory() {
        SettingsFixture f;
        f.voice.set(true);
        auto view = f.makeView();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const QString folder = qEnvironmentVariable("VIVEVOD_RENDER_DIR");
        for (SettingsCategory category : settings_category::allCases()) {
            click(view->row(category));
            QCoreApplication::processEvents();
            const QImage image = view->grab().toImage();
            QCOMPARE(image.size() / image.devicePixelRatio(), QSize(640, 440));
            // The selected row is tinted: its middle differs from the sidebar's background.
            CategoryRow* row = view->row(category);
            const QPoint inRow = row->mapTo(view.get(), QPoint(3, row->height() / 2));
            const QPoint below = QPoint(inRow.x(), view->height() - 4);
            QVERIFY(image.pixel(inRow * image.devicePixelRatio()) !=
                    image.pixel(below * image.devicePixelRatio()));
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                image.save(QDir(folder).filePath(
                    QStringLiteral("settings-%1.png").arg(settings_category::title(category))));
            }
        }
    }
};

VIVEVOD_REGISTER_TEST(SettingsViewTest);
#include "SettingsViewTest.moc"
