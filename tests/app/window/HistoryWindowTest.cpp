#include "WindowTestSupport.h"

#include "documents/AtomicFileWriter.h"
#include "documents/FileVersionHistory.h"
#include "documents/SaveStatusPopover.h"
#include "editor/chrome/EditorHost.h"
#include "editor/engine/EditorController.h"
#include "editor/view/EditorCanvas.h"
#include "support/BytesRead.h"
#include "support/TestRegistry.h"
#include "window/ContentView.h"
#include "window/DocumentLoader.h"
#include "window/WindowSettings.h"
#include "windowing/CommandNames.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>

using namespace vivevod;
using namespace vivevod::wintest;

namespace {

void writeScriptFile(const QString& path, const QString& action) {
    writeFile(path,
              *DocumentLoader::newProject({element(ElementType::action, action)}, ScriptMetadata{})
                   .encode());
}

// Everything under `folder`, hidden names included, each with what it holds (a link as a link):
// a folder left exactly as it was lists the same.
QStringList contentsOf(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        entries << QDir(folder).relativeFilePath(path) + QLatin1Char(' ') +
                       (info.isSymLink() ? QStringLiteral("link to ") + info.symLinkTarget()
                        : info.isDir()   ? QStringLiteral("folder")
                                         : QString::fromLatin1(readFile(path).toBase64()));
    }
    entries.sort();
    return entries;
}

// A document window over `world`, shown and active, its file chooser `panels`.
std::unique_ptr<ContentView> openShownWindow(World& world, ScriptedPanels& panels) {
    auto window =
        std::make_unique<ContentView>(world.environment(), DocumentSession::Links{&panels});
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) {
        return nullptr;
    }
    return window;
}

// Opens the save history from the status bar's save state, with the mouse.
SaveStatusPopover* openHistory(ContentView& window) {
    auto* saveState = window.findChild<QToolButton*>(QStringLiteral("saveState"));
    if (saveState == nullptr) {
        return nullptr;
    }
    QTest::mouseClick(saveState, Qt::LeftButton);
    return window.findChild<SaveStatusPopover*>();
}

bool marksACurrentVersion(const SaveStatusPopover& popover) {
    const QList<QWidget*> rows = popover.rows();
    return std::any_of(rows.begin(), rows.end(), [](QWidget* row) {
        return row->findChild<QLabel*>(QStringLiteral("currentBadge")) != nullptr;
    });
}

int rowWithTheKeys(const SaveStatusPopover& popover) {
    const QList<QWidget*> rows = popover.rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i)->isAncestorOf(QApplication::focusWidget())) {
            return i;
        }
    }
    return -1;
}

void pressKey(Qt::Key key) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, key);
}

}  // namespace

// The save history of a document window and the versions folder beside its script, used as the
// writer uses them: typing, saving and autosaving, the save state's history with its keys and
// its compress.
class HistoryWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Where the script's versions folder (".vivevod-versions/<name>") or ".vivevod-versions"
    // itself is a link (here to a folder of the writer's own, holding files named as versions
    // and as an interrupted write's leftovers), opening, saving, autosaving and compressing
    // leave it and what it points to alone, and the window says so, once. A version that is a
    // link is no version: it is not listed, and compressing leaves it and what it points to.
    void linkedVersionFoldersAreLeftAlone_data() {
        QTest::addColumn<QString>("link");  // "script", "versions" or "version"
        QTest::addColumn<bool>("autosave");
        QTest::newRow("the script's versions folder, saved") << "script" << false;
        QTest::newRow("the script's versions folder, autosaved") << "script" << true;
        QTest::newRow(".vivevod-versions, saved") << "versions" << false;
        QTest::newRow("a version, saved") << "version" << false;
    }
    void linkedVersionFoldersAreLeftAlone() {
        QFETCH(QString, link);
        QFETCH(bool, autosave);
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, autosave);
        const QString doc = world.path(QStringLiteral("Draft.fol"));
        writeScriptFile(doc, QStringLiteral("First."));
        const QString elsewhere = world.path(QStringLiteral("Elsewhere"));
        const QString mine = elsewhere + QStringLiteral("/Draft");
        QVERIFY(QDir().mkpath(mine));
        const qint64 old =
            QDateTime::currentDateTimeUtc().addDays(-90).toMSecsSinceEpoch();  // beyond thinning
        for (int i = 0; i < 30; ++i) {
            writeFile(mine + QLatin1Char('/') +
                          FileVersionHistory::versionFileName(
                              doc, QDateTime::fromMSecsSinceEpoch(old + i * 60'000, Qt::UTC),
                              VersionEntry::Kind::autosave),
                      "mine");
        }
        const QString manual =
            mine + QLatin1Char('/') +
            FileVersionHistory::versionFileName(doc, QDateTime::fromMSecsSinceEpoch(old, Qt::UTC),
                                                VersionEntry::Kind::manual);
        writeFile(manual, "mine");
        writeFile(AtomicFileWriter::stagingPath(manual), "mine");
        const QStringList before = contentsOf(elsewhere);

        QString linked;
        if (link == QLatin1String("script")) {
            linked = FileVersionHistory::versionsDir(doc);
            QVERIFY(QDir().mkpath(QFileInfo(linked).absolutePath()));
            QVERIFY(QFile::link(mine, linked));
        } else if (link == QLatin1String("versions")) {
            linked = world.path(QStringLiteral(".vivevod-versions"));
            QVERIFY(QFile::link(elsewhere, linked));
        } else {
            QVERIFY(QDir().mkpath(FileVersionHistory::versionsDir(doc)));
            linked =
                FileVersionHistory::versionsDir(doc) + QLatin1Char('/') +
                FileVersionHistory::versionFileName(doc, QDateTime::currentDateTimeUtc().addDays(1),
                                                    VersionEntry::Kind::manual);
            QVERIFY(QFile::link(manual, linked));
        }
        const bool folderLink = link != QLatin1String("version");

        ScriptedPanels panels;
        auto window = openShownWindow(world, panels);
        QVERIFY(window);
        window->session().loadDocument(doc, false);
        QTRY_COMPARE(window->session().loadedURL(), std::optional<QString>(doc));
        EditorCanvas* canvas = window->editorHost()->editor();
        canvas->setFocus();
        EditorController& controller = window->session().controller();
        // Two saves of the writer's edits, by the keys and the command or by the autosave.
        for (const QString& words : {QStringLiteral(" Second."), QStringLiteral(" Third.")}) {
            QTest::keyClick(canvas, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(canvas, words);
            QTRY_VERIFY(controller.isDirty());
            if (autosave) {
                QTRY_VERIFY_WITH_TIMEOUT(!controller.isDirty(), 10000);
            } else {
                CommandNames::post(CommandNames::saveDocument);
                QVERIFY(!controller.isDirty());
            }
        }
        QVERIFY(readFile(doc).contains("Third."));
        auto* errorLine = window->findChild<QLabel*>(QStringLiteral("errorLine"));
        QVERIFY(errorLine);
        const QString said = QStringLiteral("\u201C") + linked + QStringLiteral("\u201D is a link");
        if (folderLink) {
            QVERIFY(errorLine->isVisible());
            QCOMPARE(errorLine->text().count(said), 1);
        } else {
            QVERIFY(!errorLine->isVisible());
            QCOMPARE(FileVersionHistory::entries(doc).size(), std::size_t(2));
        }

        // The history says the same in place of its list, and compresses nothing through the
        // link.
        SaveStatusPopover* popover = openHistory(*window);
        QVERIFY(popover);
        QTRY_VERIFY(popover->messageLabel() || marksACurrentVersion(*popover));
        if (folderLink) {
            QVERIFY(popover->messageLabel());
            QVERIFY2(popover->messageLabel()->text().contains(said),
                     qPrintable(popover->messageLabel()->text()));
            QVERIFY(!popover->compressButton()->isEnabled());
            // As the Compress button would, were it offered.
            popover->setCompressVisible(true);
        } else {
            QCOMPARE(popover->rows().size(), 2);
            QTest::mouseClick(popover->compressButton(), Qt::LeftButton);
        }
        QVERIFY(popover->sheetDefaultButton());
        QTest::mouseClick(popover->sheetDefaultButton(), Qt::LeftButton);
        QCOMPARE(popover->lastCompressMessage(),
                 std::optional<QString>(folderLink ? QStringLiteral("No snapshots to compress.")
                                                   : QStringLiteral("Removed 1 snapshot.")));

        QCOMPARE(contentsOf(elsewhere), before);
        QVERIFY(QFileInfo(linked).isSymLink());
        if (!folderLink) {
            QCOMPARE(FileVersionHistory::entries(doc).size(), std::size_t(1));
        }
    }

    // Opening the history beside many large versions answers at once: the window's own thread
    // reads none of them, and what is read to tell the current version is bounded (the
    // document and at most maximumReadBytes of versions), however many versions there are and
    // however large. The list shows, the keys walk it, a version's restore is asked and
    // cancelled, and Escape closes the history.
    void theHistoryReadsABoundedAmountAwayFromTheWindow() {
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString doc = world.path(QStringLiteral("Big.fol"));
        writeScriptFile(doc, QStringLiteral("Waves."));
        const QString folder = *FileVersionHistory::ensureVersionsDir(doc);
        constexpr int count = 100;
        constexpr qint64 versionBytes = qint64(4) * 1024 * 1024;
        for (int i = 0; i < count; ++i) {
            // Sparse: no disk is spent on them.
            QFile version(folder + QLatin1Char('/') +
                          FileVersionHistory::versionFileName(
                              doc, QDateTime::currentDateTimeUtc().addSecs(-60 * (i + 1)),
                              VersionEntry::Kind::manual));
            QVERIFY(version.open(QIODevice::WriteOnly) && version.resize(versionBytes));
        }
        ScriptedPanels panels;
        auto window = openShownWindow(world, panels);
        QVERIFY(window);
        window->session().loadDocument(doc, false);
        QTRY_COMPARE(window->session().loadedURL(), std::optional<QString>(doc));
        // What the window started in the background (dictionaries, fonts) is done before the
        // reading is counted.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();

        const qint64 windowBefore = testsupport::bytesReadByThisThread();
        const qint64 processBefore = testsupport::bytesReadByProcess();
        QVERIFY(windowBefore >= 0 && processBefore >= 0);
        SaveStatusPopover* popover = openHistory(*window);
        QVERIFY(popover);
        // The keys are on the newest row as soon as it shows, and go to the oldest and back
        // while the rest of the list is still being made.
        QTRY_COMPARE(rowWithTheKeys(*popover), 0);
        pressKey(Qt::Key_End);
        QCOMPARE(rowWithTheKeys(*popover), count - 1);
        pressKey(Qt::Key_Home);
        QCOMPARE(rowWithTheKeys(*popover), 0);
        QTRY_COMPARE(popover->rows().size(), count);
        QTRY_VERIFY(marksACurrentVersion(*popover));
        const qint64 byTheWindow = testsupport::bytesReadByThisThread() - windowBefore;
        const qint64 inAll = testsupport::bytesReadByProcess() - processBefore;
        QVERIFY2(byTheWindow < 1024 * 1024, qPrintable(QString::number(byTheWindow)));
        QVERIFY2(
            inAll <= QFileInfo(doc).size() + FileVersionHistory::maximumReadBytes + 1024 * 1024,
            qPrintable(QString::number(inAll)));

        QCOMPARE(rowWithTheKeys(*popover), 0);
        pressKey(Qt::Key_Down);
        QCOMPARE(rowWithTheKeys(*popover), 1);
        pressKey(Qt::Key_Return);
        QVERIFY(popover->restoreSheet() && popover->restoreSheet()->isVisible());
        pressKey(Qt::Key_Escape);
        QVERIFY(!popover->restoreSheet());
        QCOMPARE(rowWithTheKeys(*popover), 1);
        pressKey(Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<SaveStatusPopover*>());
        QCOMPARE(QApplication::focusWidget(), window->editorHost()->editor());
    }

    // A history closed while it still lists, and its window closed after it, leave no work
    // behind that updates either: what was read in the background is dropped when it comes
    // back (the sanitizers watch the memory).
    void aHistoryClosedWhileItListsLeavesNothingBehind_data() {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("the history closed") << false;
        QTest::newRow("the window closed") << true;
    }
    void aHistoryClosedWhileItListsLeavesNothingBehind() {
        QFETCH(bool, closeWindow);
        World world;
        world.defaults.setBool(WindowSettings::autosaveEnabled, false);
        const QString doc = world.path(QStringLiteral("Big.fol"));
        writeScriptFile(doc, QStringLiteral("Waves."));
        const QString folder = *FileVersionHistory::ensureVersionsDir(doc);
        for (int i = 0; i < 40; ++i) {
            QFile version(folder + QLatin1Char('/') +
                          FileVersionHistory::versionFileName(
                              doc, QDateTime::currentDateTimeUtc().addSecs(-60 * (i + 1)),
                              VersionEntry::Kind::autosave));
            QVERIFY(version.open(QIODevice::WriteOnly) && version.resize(4 * 1024 * 1024));
        }
        ScriptedPanels panels;
        auto window = openShownWindow(world, panels);
        QVERIFY(window);
        window->session().loadDocument(doc, false);
        QTRY_COMPARE(window->session().loadedURL(), std::optional<QString>(doc));
        for (int attempt = 0; attempt < 3; ++attempt) {
            SaveStatusPopover* popover = openHistory(*window);
            QVERIFY(popover);
            pressKey(Qt::Key_Escape);
            QTRY_VERIFY(!window->statusBar()->saveHistoryPopoverVisible());
        }
        QVERIFY(openHistory(*window));
        if (closeWindow) {
            window.reset();
        }
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
        if (!closeWindow) {
            // The window goes on: its history opens again and lists.
            SaveStatusPopover* popover = window->findChild<SaveStatusPopover*>();
            QVERIFY(popover);
            QTRY_COMPARE(popover->rows().size(), 40);
            QTRY_VERIFY(marksACurrentVersion(*popover));
        }
    }
};

VIVEVOD_REGISTER_TEST(HistoryWindowTest);

#include "HistoryWindowTest.moc"
