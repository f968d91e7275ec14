/*
 * Exercises the start window end to end through Qt Test: recent files, templates, tutorials, cloud
 * rows, drops, the streak card and the themed drawing. Most tests build a fixture that holds
 * private preferences in a temporary folder and hands the window callbacks in place of the
 * application's own, then drive the window with simulated clicks and keys and compare what the
 * callbacks recorded. Fakes stand in for the cloud library and the streak source, so a test
 * decides when a download ends or a state changes. The recents signal, the command signals and the
 * theme store are shared by the whole process, so a test that changes the theme has to put it
 * back. Work the window puts off to a later turn of the event loop is awaited with the QTRY
 * macros.
 */
#include "DocumentsTestSupport.h"
#include "documents/ActionRow.h"
#include "documents/DocumentListView.h"
#include "documents/DocumentRow.h"
#include "documents/DocumentStyle.h"
#include "documents/RecentLibraryRows.h"
#include "documents/StartupLibrarySource.h"
#include "documents/StartupStreakWidget.h"
#include "documents/StartupWindowView.h"
#include "platform/SyncSignals.h"
#include "platform/UserDefaults.h"
#include "renderkit/Theme.h"
#include "renderkit/widgets/ThemeStore.h"
#include "support/TestRegistry.h"
#include "windowing/RecentDocuments.h"
#include "windowing/RecentsSignals.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace vivevod;
using namespace vivevod::documentstest;

namespace {

// Adjacent literals are joined at compile time, so VIVEVOD_FIXTURES_DIR has to be a string literal
// itself. With "/x/tests/fixtures" the path becomes "/x/tests/fixtures/../../resources/samples",
// that is "/x/resources/samples".
const QString kSamples = QStringLiteral(VIVEVOD_FIXTURES_DIR "/../../resources/samples");

// Sets the modification time, which the tests use to fix the order of rows without waiting between
// writes. A failed QVERIFY in here records the failure but returns from this helper alone, so the
// calling test goes on.
void touch(const QString& path, const QDateTime& when) {
    QFile f(path);
    // ReadWrite keeps the content already written, where WriteOnly would truncate it, and
    // setFileTime needs the file open.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Saves `image` under the folder named by VIVEVOD_TEST_IMAGES, when set, for a person to look at.
void keepImage(const QImage& image, const QString& name) {
    // Unset or empty, the variable turns this into a no-op. A folder that can't be made, or an
    // image that can't be saved, doesn't fail the test either.
    const QString folder = qEnvironmentVariable("VIVEVOD_TEST_IMAGES");
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        image.save(QDir(folder).filePath(name));
    }
}

// The centre of row `row` of the document list, in its viewport.
QPoint rowCenter(const DocumentListView* list, int row) {
    // The point is in the viewport's coordinates, so clicks on it have to be sent to
    // list->viewport() and not to the list itself.
    return list->visualRect(list->model()->index(row, 0)).center();
}

// A signed-in or signed-out streak source with a fixed state.
class FixedStreaks : public WritingStreakSource {
  public:
    // Setting these fields notifies nobody. A test that wants a widget to follow a new state emits
    // the source's changed() afterwards.
    bool signedIn = false;
    LoadState loadState;
    int refreshes = 0;
    bool isSignedIn() const override { return signedIn; }
    LoadState state() const override { return loadState; }
    void refreshStats() override { ++refreshes; }
};

// A cloud library with one cloud-only document that never arrives.
class FakeLibrary : public StartupLibrarySource {
  public:
    int refreshes = 0;
    QStringList purged;
    // Holds the window's callback until the test calls it, which keeps the download in progress
    // for as long as the test needs. A second request would replace the first callback.
    std::function<void(SyncDownloadOutcome)> pendingDownload;
    bool showsCloudControls() const override { return true; }
    bool isRefreshing() const override { return false; }
    // Ignores the recent files it is given and builds the same single row on each call, so the
    // list keeps this document whatever the test does, even after a purge.
    std::vector<UnifiedDocumentRow> rows(const QList<QUrl>&) override {
        UnifiedDocumentRow row;
        row.canonicalKey = QStringLiteral("cloud:doc_1");
        row.docId = QStringLiteral("doc_1");
        row.title = QStringLiteral("Pilot");
        row.lastActivity = QDateTime::currentDateTime();
        row.location = DocumentLocation::cloudOnly;
        return {row};
    }
    // Calls done before returning, so a refresh is over as soon as it starts and isRefreshing()
    // can stay false.
    void refreshFromCloud(std::function<void()> done) override {
        ++refreshes;
        done();
    }
    void downloadMissing(std::function<void(SyncDownloadOutcome)> done) override {
        pendingDownload = std::move(done);
    }
    // Having no local copy at any time is what makes a click on the row start a download, and what
    // makes a download that reports success still leave this document missing.
    std::optional<QString> localFile(const QString&) override { return std::nullopt; }
    // The id is recorded before done runs, so anything done triggers already sees the purge in the
    // list.
    void purgeFromCloud(const QString& docId, std::function<void()> done) override {
        purged << docId;
        done();
    }
};

// A start window over private preferences and private sync signals, recording what it
// asks of the application.
struct StartupFixture {
    // Member order matters here: defaults takes its path from dir, and view comes last so that it
    // is destroyed first, while the preferences and signals its environment points to still exist.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    SyncSignals syncSignals;
    // One entry for each editor the window asks for, in order. An entry without a URL is a request
    // for a new document, and an entry with one names the file to open.
    QList<std::optional<QUrl>> opened;
    QList<QUrl> external;
    // What the file panel answers. While it is unset, the panel returns no file.
    std::optional<QString> chosen;
    QList<QStringList> panels;
    std::unique_ptr<StartupWindowView> view;

    // The environment keeps pointers to the fixture's members and lambdas that capture this, so
    // the fixture must outlive every window opened with it. Passing another samples folder lets a
    // test take the templates away.
    StartupWindowView::Environment environment(const QString& samples = kSamples) {
        StartupWindowView::Environment env;
        env.defaults = &defaults;
        env.syncSignals = &syncSignals;
        env.resourcesDirectory = samples;
        env.openEditor = [this](const std::optional<QUrl>& url) { opened << url; };
        env.openExternal = [this](const QUrl& url) { external << url; };
        env.chooseFile = [this](const QStringList& extensions) {
            panels << extensions;
            return chosen;
        };
        return env;
    }
    // Opening again replaces the window: the new one is built first, then the assignment destroys
    // the old one. Pointers taken from the earlier view, such as its list or buttons, dangle after
    // that and have to be fetched again. The recorded lists are not cleared.
    void open(StartupWindowView::Environment env) {
        view = std::make_unique<StartupWindowView>(std::move(env));
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void open() { open(environment()); }
    // Reads through a fresh RecentDocuments over the same preferences the window was given, so it
    // shows what was stored there and not a copy the test holds.
    QList<QUrl> recents() { return RecentDocuments(defaults).urls(); }
    // Finds a tile by the name a screen reader would be given, so renaming a tile there breaks the
    // tests that look it up. Returns null when no tile matches.
    QAbstractButton* tile(const QString& title) {
        for (QAbstractButton* button : view->templateButtons()) {
            if (button->accessibleName() == title) {
                return button;
            }
        }
        return nullptr;
    }
};

}  // namespace

// Qt Test runs each private slot as a test, apart from reserved names; a slot ending in _data
// supplies the rows its namesake runs through. Each test makes its own objects on the stack, so
// preferences and files don't carry over from one to the next.
class StartupWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void listsRecentFilesNewestFirstAndOpensThem() {
        StartupFixture f;
        f.open();
        QVERIFY(f.view->emptyListLabel());
        QCOMPARE(f.view->emptyListLabel()->text(), QStringLiteral("No recent documents."));

        const QString older = f.dir.filePath(QStringLiteral("Older.fol"));
        const QString newer = f.dir.filePath(QStringLiteral("Newer.fountain"));
        const QString gone = f.dir.filePath(QStringLiteral("Gone.fol"));
        writeFile(older);
        writeFile(newer);
        // The older file is the last one noted, yet it is expected second. The rows follow the
        // files' modification times, three days apart here, and not the order in which they were
        // noted.
        touch(older, QDateTime::currentDateTime().addDays(-3));
        RecentDocuments recents(f.defaults);
        recents.noteNewRecentDocument(QUrl::fromLocalFile(gone));
        recents.noteNewRecentDocument(QUrl::fromLocalFile(newer));
        recents.noteNewRecentDocument(QUrl::fromLocalFile(older));
        // The list follows the recents signal without reopening the window.
        emit RecentsSignals::shared().recentsChanged();
        DocumentListView* list = f.view->documentList();
        const std::vector<DocumentRow>& rows = list->rows();
        // Three files were noted but only two exist on disk: Gone.fol was never written, so it
        // gets no row.
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].row().title, QStringLiteral("Newer"));
        QCOMPARE(rows[1].row().title, QStringLiteral("Older"));
        QCOMPARE(rows[0].row().location, DocumentLocation::localOnly);

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCenter(list, 1));
        QCOMPARE(f.opened, QList<std::optional<QUrl>>{QUrl::fromLocalFile(older)});
        QCOMPARE(f.recents().first(), QUrl::fromLocalFile(older));
        // Polls instead of checking once, since the window may hide on a later turn of the event
        // loop.
        QTRY_VERIFY(!f.view->isVisible());
    }

    // The list from the keyboard: the arrows, Home and End and a title's first letters move,
    // Return opens; a screen reader reads each row's title, status and place.
    void documentListFromTheKeyboard() {
        StartupFixture f;
        RecentDocuments recents(f.defaults);
        for (const char* name : {"Act Two.fol", "Night Bus.fountain", "The Lighthouse.fol"}) {
            const QString path = f.dir.filePath(QString::fromUtf8(name));
            writeFile(path);
            recents.noteNewRecentDocument(QUrl::fromLocalFile(path));
        }
        f.open();
        f.view->activateWindow();
        // Key handling and focus depend on an active window, so the test waits for activation
        // before it sends keys.
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        DocumentListView* list = f.view->documentList();
        QCOMPARE(list->rows().size(), std::size_t(3));
        list->setFocus();
        const auto current = [list] { return list->currentIndex().row(); };
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(current(), 2);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(current(), 1);
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(current(), 0);
        // All three rows fit on one page, so Page Down from row 0 goes straight to the last one.
        QTest::keyClick(list, Qt::Key_PageDown);
        QCOMPARE(current(), 2);
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(list->selectionModel()->isSelected(list->model()->index(2, 0)));
        // The letters are sent without a pause so that they count as one prefix, "nig", and not as
        // three separate searches. The title is read at whatever row is current, because the three
        // files were written moments apart and the test sets no order between them.
        QTest::keyClicks(list, QStringLiteral("nig"));
        QCOMPARE(list->rows()[std::size_t(current())].row().title, QStringLiteral("Night Bus"));

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::List);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Recent Files"));
        QStringList read;
        for (int i = 0; i < iface->childCount(); ++i) {
            read << iface->child(i)->text(QAccessible::Name);
        }
        QCOMPARE(read.size(), 3);
        // The current row's number also indexes the accessible children, so these must match the
        // rows one to one, with nothing extra in front. Checking the start and the end leaves the
        // status between them free, as it depends on the time.
        QVERIFY2(read[current()].startsWith(QStringLiteral("Night Bus, ")),
                 qPrintable(read.join('|')));
        QVERIFY2(read[current()].endsWith(QStringLiteral(", On this computer")),
                 qPrintable(read[current()]));
        keepImage(f.view->grab().toImage(), QStringLiteral("startup-list.png"));

        QTest::keyClick(list, Qt::Key_Return);
        // Comparing the whole list, and not just its last entry, also shows that the arrows, Space
        // and the typed letters opened nothing.
        QCOMPARE(f.opened, QList<std::optional<QUrl>>{
                               QUrl::fromLocalFile(f.dir.filePath("Night Bus.fountain"))});
    }

    void actionsOpenNewImportAndTutorials() {
        StartupFixture f;
        f.open();
        QCOMPARE(f.view->actionRows().size(), 3);
        const QString picked = f.dir.filePath(QStringLiteral("Picked.fdx"));
        writeFile(picked);
        f.chosen = picked;
        QTest::mouseClick(f.view->actionRows()[1], Qt::LeftButton);
        // One panel was asked for, with an empty list of extensions. An empty outer list would
        // mean that no panel came up at all.
        QCOMPARE(f.panels, QList<QStringList>{QStringList()});
        QCOMPARE(f.opened.last(), std::optional<QUrl>(QUrl::fromLocalFile(picked)));

        f.open();
        QTest::mouseClick(f.view->actionRows()[0], Qt::LeftButton);
        // An optional without a URL is the request for a new document, where the import just
        // before gave the picked file's URL.
        QCOMPARE(f.opened.last(), std::optional<QUrl>());
        QTRY_VERIFY(!f.view->isVisible());

        f.open();
        QVERIFY(f.view->version() == StartupWindowView::appVersionString());
        f.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        QTest::mouseClick(f.view->actionRows()[2], Qt::LeftButton);
        QVERIFY(f.view->showingTutorials());
        QTest::keyClick(f.view.get(), Qt::Key_Escape);
        QVERIFY(!f.view->showingTutorials());
    }

    // Return presses the focused button, and with none focused "New Screenplay"; on the
    // tutorials screen it presses no default.
    void returnPressesTheDefaultButton() {
        StartupFixture f;
        f.open();
        f.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        f.view->actionRows()[2]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.view->actionRows()[2], Qt::Key_Return);
        QVERIFY(f.view->showingTutorials());
        // Takes the focus off any button, so that Return can't press a focused one and is left to
        // the window's default. The null check matters because focusWidget() returns null when
        // nothing has the focus.
        if (QWidget* focus = QApplication::focusWidget()) {
            focus->clearFocus();
        }
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        QVERIFY(f.opened.isEmpty());
        QTest::keyClick(f.view.get(), Qt::Key_Escape);
        QVERIFY(!f.view->showingTutorials());
        if (QWidget* focus = QApplication::focusWidget()) {
            focus->clearFocus();
        }
        // The keypad's Enter is a different key code from Return and carries the keypad modifier,
        // so this covers the second way to press the default button.
        QTest::keyClick(f.view.get(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(f.opened, (QList<std::optional<QUrl>>{std::nullopt}));
        QTRY_VERIFY(!f.view->isVisible());
    }

    void templatesOpenAsUntitledDocumentsWithoutBecomingRecent() {
        StartupFixture f;
        f.open();
        f.view->setShowingTutorials(true);
        QAbstractButton* feature = f.tile(QStringLiteral("Feature Screenplay"));
        // Checks for null first, as tile() gives null for an unknown title and the click below
        // would dereference it.
        QVERIFY(feature && feature->isVisible());
        QTest::mouseClick(feature, Qt::LeftButton);
        QCOMPARE(f.opened.size(), 1);
        const QString path = f.opened[0]->toLocalFile();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("template-feature.fountain"));
        QVERIFY(QFileInfo(path).isFile());
        QVERIFY(f.recents().isEmpty());

        // Every catalogued file ships.
        f.open();
        // Gathers the templates, the featured tutorial and the first explore entry into one list
        // to check on disk. The loop dereferences entry.resource unchecked, so an entry that has
        // none, such as one that opens an address, must not be added.
        std::vector<StartupWindowView::TemplateEntry> entries = f.view->startTemplates();
        entries.push_back(f.view->featuredTutorial());
        entries.push_back(f.view->exploreEntries().front());
        for (const auto& entry : entries) {
            QVERIFY2(QFile::exists(kSamples + QLatin1Char('/') + *entry.resource +
                                   QStringLiteral(".fountain")),
                     qPrintable(*entry.resource));
        }
        // The documentation entry opens its address; the window stays.
        f.view->setShowingTutorials(true);
        QTest::mouseClick(f.tile(QStringLiteral("Vivevod Documentation")), Qt::LeftButton);
        QCOMPARE(f.external.size(), 1);
        QCOMPARE(f.external[0].host(), QStringLiteral("vivevod.app"));
        QVERIFY(f.view->isVisible());

        // A template missing from the application's files: one log line, nothing else.
        QTemporaryDir empty;
        f.open(f.environment(empty.path()));
        f.opened.clear();
        // Has to come before the click that logs the message. It also works as a check, since Qt
        // Test fails the test if the expected warning never arrives.
        QTest::ignoreMessage(QtWarningMsg,
                             "FOL_TEMPLATE missing resource: template-tv-30.fountain");
        f.view->setShowingTutorials(true);
        QTest::mouseClick(f.tile(QStringLiteral("Half-Hour Comedy")), Qt::LeftButton);
        QVERIFY(f.opened.isEmpty());
        QVERIFY(f.view->isVisible());
    }

    void droppedFilesAndForwardedCommands() {
        StartupFixture f;
        f.open();
        const QString script = f.dir.filePath(QStringLiteral("Drop.fountain"));
        const QString text = f.dir.filePath(QStringLiteral("notes.txt"));
        writeFile(script);
        writeFile(text);
        QVERIFY(f.view->handleDrop({QUrl::fromLocalFile(text)}));
        // Gives an open that was put off a chance to run. Without it the next check would pass
        // simply because nothing had happened yet. The text file is accepted by handleDrop, which
        // returns true, but opens nothing.
        QCoreApplication::processEvents();
        QVERIFY(f.opened.isEmpty());
        QVERIFY(f.view->handleDrop({QUrl::fromLocalFile(script)}));
        QTRY_COMPARE(f.opened.size(), 1);

        f.open();
        f.opened.clear();
        // The command reaches the new window on the next turn.
        int posted = 0;
        // The context object for the connection. It is declared after posted and so destroyed
        // first, which ends the connection to the shared signals before the counter it writes to
        // is gone.
        QObject listener;
        QObject::connect(&CommandSignals::shared(), &CommandSignals::loadSample, &listener,
                         [&posted] { ++posted; });
        f.view->forwardCommandToNewEditor(&CommandSignals::loadSample);
        // The editor is asked for at once, while the command waits: posted is still 0 here and
        // becomes 1 once the event loop turns. Sending it at once would be too early for a window
        // that is only just being opened.
        QCOMPARE(f.opened, QList<std::optional<QUrl>>{std::nullopt});
        QCOMPARE(posted, 0);
        QTRY_COMPARE(posted, 1);
    }

    void cloudRowsDownloadAndAreRemovedAfterConfirmation() {
        StartupFixture f;
        FakeLibrary library;
        QStringList asked;
        bool answer = false;
        auto env = f.environment();
        env.library = &library;
        // Picks the first action of the menu without a person having to. value(0) gives null for
        // an empty menu, where at(0) would assert.
        env.contextMenuChoice = [](QMenu& menu) { return menu.actions().value(0); };
        // Captures answer by reference, so the test can change the reply between the two right
        // clicks without opening the window again.
        env.confirmCloudPurge = [&](const QString& title, const QString&) {
            asked << title;
            return answer;
        };
        f.open(env);
        QVERIFY(f.view->refreshButton());
        QTest::mouseClick(f.view->refreshButton(), Qt::LeftButton);
        QCOMPARE(library.refreshes, 2);  // on appearing, and on the click

        DocumentListView* list = f.view->documentList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCenter(list, 0));
        // The click starts a download because the library has no local file for the row. The id
        // stays listed until the test calls the stored callback, and no editor is asked for
        // meanwhile.
        QVERIFY(f.view->downloadingDocIds().contains(QStringLiteral("doc_1")));
        QVERIFY(f.opened.isEmpty());
        // Documents arrived, but not this one: the row says so.
        library.pendingDownload(SyncDownloadOutcome::materialized);
        QVERIFY(f.view->downloadingDocIds().isEmpty());
        // The library reported materialized, but localFile() still finds nothing for doc_1, so the
        // outcome kept for this row becomes nothingFound and the subtitle explains that.
        QCOMPARE(f.view->downloadFailures().at(QStringLiteral("doc_1")),
                 SyncDownloadOutcome::nothingFound);
        QCOMPARE(list->rows()[0].subtitle(),
                 QStringLiteral("This script isn't in your cloud library anymore"));

        // A right click on the row asks for its menu.
        const auto rightClick = [list] {
            const QPoint at = rowCenter(list, 0);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                    list->viewport()->mapToGlobal(at));
            // sendEvent delivers the event before it returns, so the menu, the question and any
            // purge are over when the lambda ends, and the checks can follow at once.
            QApplication::sendEvent(list->viewport(), &event);
        };
        rightClick();
        QCOMPARE(asked, QStringList{QStringLiteral("Remove \u201cPilot\u201d from the cloud?")});
        // The question was asked and answered no: nothing is purged, and no purge is left waiting
        // for a later answer.
        QVERIFY(library.purged.isEmpty());
        QVERIFY(!f.view->pendingCloudPurge());
        answer = true;
        rightClick();
        QCOMPARE(library.purged, QStringList{QStringLiteral("doc_1")});
    }

    // A screen reader names every button of the window, on both screens, the cloud controls and
    // the signed-out streak card included.
    void everyButtonHasASpokenName() {
        StartupFixture f;
        FakeLibrary library;
        auto env = f.environment();
        env.library = &library;
        f.open(env);
        f.view->setShowingTutorials(true);
        // findChildren also returns hidden buttons, so one pass covers both screens. No streak
        // source is set in the environment, which gives the signed-out card.
        const QList<QAbstractButton*> buttons = f.view->findChildren<QAbstractButton*>();
        // These two checks prove that the search reached the tutorials screen and the cloud
        // controls. A search that found no buttons would otherwise pass with an empty list of
        // unnamed ones.
        QVERIFY(buttons.contains(f.view->backButton()));
        QVERIFY(buttons.contains(f.view->refreshButton()));
        // Collects all the unnamed buttons before failing, so that one run reports every one of
        // them with its class, object name and tooltip.
        QStringList unnamed;
        for (QAbstractButton* button : buttons) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
            QVERIFY(iface);
            if (iface->text(QAccessible::Name).trimmed().isEmpty()) {
                unnamed << QStringLiteral("%1 \"%2\" (%3)")
                               .arg(QString::fromLatin1(button->metaObject()->className()),
                                    button->objectName(), button->toolTip());
            }
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }

    void recentRowsMergeOrderNestAndDisambiguate() {
        QTemporaryDir dir;
        // Opening a file for writing doesn't create its folder, so b has to exist before
        // b/pilot.fol is written. A separate folder also keeps the two names apart on file systems
        // that ignore case.
        QDir().mkpath(dir.filePath(QStringLiteral("b")));
        const QString pilot = dir.filePath(QStringLiteral("Pilot.fol"));
        const QString other = dir.filePath(QStringLiteral("b/pilot.fol"));
        const QString copy =
            dir.filePath(QStringLiteral("Pilot (conflicted copy from Studio).fol"));
        const QString revised = dir.filePath(QStringLiteral("Pilot (revised).fol"));
        for (const QString& p : {pilot, other, copy, revised}) {
            writeFile(p);
        }
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        // Relative to base, the copy is at +60 s, Pilot.fol at 0, b/pilot.fol at -60 s and the
        // revised file at -120 s. The copy is the newest of all but becomes a child row.
        touch(pilot, base);
        touch(other, base.addSecs(-60));
        touch(copy, base.addSecs(60));
        touch(revised, base.addSecs(-120));
        const auto rows = RecentLibraryRows::rows(
            {QUrl::fromLocalFile(pilot),
             QUrl::fromLocalFile(dir.filePath(QStringLiteral("./Pilot.fol"))),
             QUrl::fromLocalFile(other), QUrl::fromLocalFile(copy), QUrl::fromLocalFile(revised)});
        // Five URLs give three rows: ./Pilot.fol is the same file as Pilot.fol and merges with it,
        // and the conflicted copy nests under a parent. The parent at -60 s stays below the one at
        // 0 although its child is at +60 s, so a child's time doesn't move its parent up.
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0].url, std::optional<QString>(pilot));
        // Of two parents with the copy's base name, the later in the recents takes it.
        QVERIFY(rows[0].children.empty());
        QCOMPARE(rows[1].children.size(), std::size_t(1));
        QVERIFY(rows[1].children[0].isConflictCopy);
        // The titles differ only in case, and that is enough for both rows to be told apart by
        // their file names.
        QCOMPARE(rows[0].disambiguator, std::optional<QString>(QStringLiteral("Pilot.fol")));
        QCOMPARE(rows[1].disambiguator, std::optional<QString>(QStringLiteral("pilot.fol")));
        // A suffix in brackets isn't enough to make a conflict copy: this file keeps a row and a
        // title of its own, and as no other row shares that title it needs no disambiguator.
        QCOMPARE(rows[2].title, QStringLiteral("Pilot (revised)"));
        QVERIFY(!rows[2].isConflictCopy && !rows[2].disambiguator);
    }

    void rowSubtitles_data() {
        QTest::addColumn<int>("location");
        QTest::addColumn<bool>("indented");
        QTest::addColumn<int>("failure");  // -1: none
        QTest::addColumn<QString>("disambiguator");
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<QString>("subtitle");
        const int cloud = int(DocumentLocation::cloudOnly);
        const int local = int(DocumentLocation::localOnly);
        QTest::newRow("yesterday") << local << false << -1 << "" << 1 << "Yesterday";
        QTest::newRow("disambiguated")
            << local << false << -1 << "Pilot.fol" << 1 << "Pilot.fol \u00B7 Yesterday";
        // A failed download replaces the whole subtitle: neither the disambiguator nor the date is
        // shown beside the message.
        QTest::newRow("offline") << cloud << false << int(SyncDownloadOutcome::offline)
                                 << "Pilot.fol" << 1
                                 << "Couldn't download \u2014 check your connection";
        QTest::newRow("busy") << cloud << false << int(SyncDownloadOutcome::busy) << "" << 1
                              << "Syncing\u2026";
        QTest::newRow("failure ignored when local")
            << local << false << int(SyncDownloadOutcome::failed) << "" << 1 << "Yesterday";
        // The row is both cloud-only and failed, yet the conflict label wins because the row is
        // indented.
        QTest::newRow("conflict copy") << cloud << true << int(SyncDownloadOutcome::failed) << ""
                                       << 1 << "Conflicted copy \u00B7 Yesterday";
    }
    void rowSubtitles() {
        QFETCH(int, location);
        QFETCH(bool, indented);
        QFETCH(int, failure);
        QFETCH(QString, disambiguator);
        QFETCH(int, daysAgo);
        QFETCH(QString, subtitle);
        UnifiedDocumentRow row;
        row.title = QStringLiteral("Pilot");
        row.location = DocumentLocation(location);
        row.lastActivity = QDateTime::currentDateTime().addDays(-daysAgo);
        // An empty column means no disambiguator, so the field is left unset instead of being set
        // to an empty string.
        if (!disambiguator.isEmpty()) {
            row.disambiguator = disambiguator;
        }
        // The column can't hold an optional enum, so -1 stands for no failure and is turned into
        // nullopt here before the cast.
        DocumentRow view(row, indented, false,
                         failure < 0 ? std::nullopt : std::optional(SyncDownloadOutcome(failure)));
        QCOMPARE(view.subtitle(), subtitle);
        // A fixed now keeps this check independent of the clock. The two dates are 14 days apart
        // and on either side of a new year, and the text expected is the full date with its year.
        // The expected string goes through QLocale as well, so the month's name follows the
        // machine's language.
        const QDateTime now(QDate(2026, 1, 3), QTime(9, 0));
        QCOMPARE(DocumentRow::activityDateText(QDateTime(QDate(2025, 12, 20), QTime(8, 0)), now),
                 QLocale().toString(QDate(2025, 12, 20), QStringLiteral("MMM d, yyyy")));
    }

    // The account menu's request for the token sheet (through the streak source) presents it
    // over the start window while that window is the active one.
    void tokenSheetRequestReachesTheActiveStartWindow() {
        FixedStreaks streaks;  // outlives the window
        StartupFixture f;
        int tokenSheets = 0;
        StartupWindowView::Environment env = f.environment();
        env.streaks = &streaks;
        env.streakActions.presentManualTokenEntry = [&](QWidget* over) {
            // QCOMPARE returns from the lambda when it fails, so a sheet asked for over another
            // widget isn't counted and the count below fails too.
            QCOMPARE(over, f.view.get());
            ++tokenSheets;
        };
        f.open(std::move(env));
        f.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        emit streaks.manualTokenEntryRequested();
        QCOMPARE(tokenSheets, 1);
        QWidget other;
        other.show();
        other.activateWindow();
        // Activation is up to the platform and may take a while. The second request must wait
        // until the other window is active, or the start window could still answer it.
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        emit streaks.manualTokenEntryRequested();
        QCOMPARE(tokenSheets, 1);
    }

    void theStreakCardFollowsItsSource() {
        StartupFixture f;
        int signIns = 0;
        int createAccounts = 0;
        int tokenSheets = 0;
        StartupStreakWidget::Actions actions;
        // The conditional yields a reference to one of the two counters, so the increment lands on
        // createAccounts for true and on signIns for false.
        actions.beginSignIn = [&](bool create) { ++(create ? createAccounts : signIns); };
        actions.presentManualTokenEntry = [&](QWidget*) { ++tokenSheets; };
        // Unconnected: the signed-out face.
        StartupStreakWidget signedOut(Theme::light(), nullptr, actions, f.defaults);
        signedOut.show();
        QVERIFY(QTest::qWaitForWindowExposed(&signedOut));
        QCOMPARE(signedOut.placeholderText(), QStringLiteral("Start today!"));
        QCOMPARE(signedOut.recordText(), QStringLiteral("\u2013"));
        QTest::mouseClick(signedOut.logInButton(), Qt::LeftButton);
        QTest::mouseClick(signedOut.createAccountButton(), Qt::LeftButton);
        QTest::mouseClick(signedOut.manualTokenButton(), Qt::LeftButton);
        QCOMPARE(signIns, 1);
        QCOMPARE(createAccounts, 1);
        QCOMPARE(tokenSheets, 1);

        FixedStreaks streaks;
        streaks.signedIn = true;
        streaks.loadState.kind = WritingStreakSource::LoadKind::loading;
        StartupStreakWidget card(Theme::light(), &streaks, actions, f.defaults);
        // While the source is loading there is no value yet, so the card shows a dash in place of
        // the signed-out "Start today!".
        QVERIFY(!card.streakValue());
        QCOMPARE(card.placeholderText(), QStringLiteral("\u2013"));
        QCOMPARE(card.totalTimeText(), QStringLiteral("\u2013"));
        // The last number is a time in milliseconds: 3,659,999 is 1 h, 0 min and 59.999 s, which
        // is cut down to "1h 0m" and not rounded up to a minute. The 0 in the middle is the record
        // and shows as "0 days", not as a dash.
        streaks.loadState = {WritingStreakSource::LoadKind::loaded, {7, 0, 3'659'999}};
        emit streaks.changed();
        QCOMPARE(card.streakValue(), std::optional<std::int64_t>(7));
        QCOMPARE(card.recordText(), QStringLiteral("0 days"));
        QCOMPARE(card.totalTimeText(), QStringLiteral("1h 0m"));
        QVERIFY(card.justCrossedRung());
        // The rung reached is stored in the preferences, which is how a card built later knows
        // that 7 has been celebrated already.
        QCOMPARE(f.defaults.integerForKey(QString::fromLatin1(StartupStreakWidget::milestoneKey)),
                 7);
        // Seen again, or between rungs, nothing is celebrated.
        StartupStreakWidget again(Theme::light(), &streaks, actions, f.defaults);
        again.celebrateIfNeeded(streaks.state());
        QVERIFY(!again.justCrossedRung());
        again.celebrateIfNeeded({WritingStreakSource::LoadKind::loaded, {8, 8, 0}});
        QVERIFY(!again.justCrossedRung());
        // 8 lies between the rungs and celebrates nothing, while 14 is the next rung above the
        // stored 7.
        again.celebrateIfNeeded({WritingStreakSource::LoadKind::loaded, {14, 14, 0}});
        QVERIFY(again.justCrossedRung());
        // Tests both sides of the first minute, 59,999 and 60,000 ms, and then the exact hour,
        // where the minutes are still written out as 0.
        QCOMPARE(StartupStreakWidget::totalTimeText(59'999), QStringLiteral("< 1m"));
        QCOMPARE(StartupStreakWidget::totalTimeText(60'000), QStringLiteral("1m"));
        QCOMPARE(StartupStreakWidget::totalTimeText(3'600'000), QStringLiteral("1h 0m"));
    }

    void windowChromeAndRendering() {
        StartupFixture f;
        RecentDocuments recents(f.defaults);
        for (const char* name : {"The Lighthouse.fol", "Night Bus.fountain", "Act Two.fol"}) {
            const QString path = f.dir.filePath(QString::fromUtf8(name));
            writeFile(path);
            recents.noteNewRecentDocument(QUrl::fromLocalFile(path));
        }
        f.open();
        QCOMPARE(f.view->documentList()->rows().size(), std::size_t(3));
        QVERIFY(f.view->documentList()->isVisible());
        StartupWindowView::configureWindow(f.view.get());
        // The size and the missing maximize button come from configureWindow, so they are checked
        // after that call and not right after opening.
        QCOMPARE(f.view->size(), QSize(680, 600));
        QVERIFY(!(f.view->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(StartupWindowView::existingStartupWindow(), f.view.get());
        keepImage(f.view->grab().toImage(), QStringLiteral("startup.png"));
        f.view->setShowingTutorials(true);
        keepImage(f.view->grab().toImage(), QStringLiteral("startup-tutorials.png"));
    }

    // The list with the keyboard on one row and another row selected, light and dark: only the
    // current row changes when the list loses the focus (its ring goes). VIVEVOD_TEST_IMAGES
    // keeps the images for a look.
    void focusedListRendering_data() {
        QTest::addColumn<QString>("theme");
        // Passes the theme's id, a plain string the test data can hold, and the test turns it back
        // into a theme with Theme::byID.
        QTest::newRow("light") << Theme::light().id;
        QTest::newRow("dark") << Theme::midnight().id;
    }
    void focusedListRendering() {
        QFETCH(QString, theme);
        const QString before = ThemeStore::shared().current().id;
        // The store is shared by the whole process, so the guard puts the old theme back even when
        // a failed check returns early. As it is declared before the fixture, it runs after the
        // window is gone.
        const auto restore =
            qScopeGuard([before] { ThemeStore::shared().set(Theme::byID(before)); });
        ThemeStore::shared().set(Theme::byID(theme));
        QTRY_COMPARE(ThemeStore::shared().current().id, theme);  // a store changes on a later turn
        StartupFixture f;
        RecentDocuments recents(f.defaults);
        for (const char* name : {"Act Two.fol", "Night Bus.fountain", "The Lighthouse.fol"}) {
            const QString path = f.dir.filePath(QString::fromUtf8(name));
            writeFile(path);
            recents.noteNewRecentDocument(QUrl::fromLocalFile(path));
        }
        f.open();
        f.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.view.get()));
        DocumentListView* list = f.view->documentList();
        list->setFocus();
        // Home and then Down lands on row 1 wherever the list started.
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Down);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentIndex().row(), 1);
        // The first row selected (as a click would) while the keyboard stays on the second.
        list->selectionModel()->select(list->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect);
        QCOMPARE(list->currentIndex().row(), 1);
        const QImage focused = list->viewport()->grab().toImage();
        keepImage(f.view->grab().toImage(), QStringLiteral("startup-list-%1.png").arg(theme));
        list->clearFocus();
        const QImage unfocused = list->viewport()->grab().toImage();
        QCOMPARE(focused.size(), unfocused.size());
        const qreal ratio = focused.devicePixelRatio();
        std::vector<int> differing;
        for (int row = 0; row < 3; ++row) {
            const QRect r(list->visualRect(list->model()->index(row, 0)).topLeft() * ratio,
                          list->visualRect(list->model()->index(row, 0)).size() * ratio);
            bool differs = false;
            for (int y = r.top(); y <= r.bottom() && !differs; ++y) {
                for (int x = r.left(); x <= r.right() && !differs; ++x) {
                    // One differing pixel settles a row, and the !differs in both loop conditions
                    // then ends the scan of it.
                    differs = focused.pixel(x, y) != unfocused.pixel(x, y);
                }
            }
            if (differs) {
                differing.push_back(row);
            }
        }
        // Just row 1 may change: its ring goes, while the selected row 0 must look the same with
        // and without the focus.
        QCOMPARE(differing, std::vector<int>{1});
        // The filled "Browse…" button labels itself in the colour that reads on the accent.
        auto* browse = f.view->findChild<QPushButton*>(QStringLiteral("browse"));
        QVERIFY(browse);
        // Makes sure the style has been applied to the button before its palette is read.
        browse->ensurePolished();
        const QColor accent = ThemeStore::shared().current().accent;
        QCOMPARE(browse->palette().color(QPalette::ButtonText), DocumentStyle::labelOn(accent));
    }

    // The filled buttons' labels ("Browse…", "Log In") read on every theme's accent, in either
    // appearance: the contrast of text with its background that legible text needs (4.5).
    void filledButtonLabelsReadOnEveryAccent() {
        for (const Theme& theme : Theme::all()) {
            for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
                // Each theme's accent is resolved for both appearances, so a label colour that
                // reads on the light accent but not on the dark one is caught as well.
                const QColor fill = theme.accent.resolve(appearance);
                const double ratio =
                    DocumentStyle::contrastRatio(DocumentStyle::labelOn(fill), fill);
                QVERIFY2(ratio >= 4.5, qPrintable(theme.id + u' ' + QString::number(ratio)));
            }
        }
        // Ties the scale to its known maximum: black on white gives (1 + 0.05) / (0 + 0.05) = 21,
        // so the limit of 4.5 above is measured on the usual scale.
        QCOMPARE(DocumentStyle::contrastRatio(Qt::black, Qt::white), 21.0);
    }
};

// The class is declared in a source file, so the .moc include below has to stay: it brings in the
// meta-object code through which Qt Test finds the slots.
VIVEVOD_REGISTER_TEST(StartupWindowTest);

#include "StartupWindowTest.moc"
