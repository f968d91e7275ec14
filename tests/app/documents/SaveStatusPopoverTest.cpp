/*
 * Drives the popover that lists a document's saved versions, and checks both what it shows and
 * what it leaves on disk. A test lays down a document and back-dated versions in a temporary
 * folder, opens the popover through the fixture, waits until its reading is done, then clicks,
 * presses keys or asks the accessibility tree. The popover talks back through callbacks that the
 * fixture answers or records: the live bytes, the reloads and the revealed folders. Rows run from
 * newest to oldest, and row and restore button share an index. Versions have to be written before
 * opening, since an open list does not follow the folder.
 */
#include "DocumentsTestSupport.h"
#include "documents/FileVersionHistory.h"
#include "documents/SaveStatusPopover.h"
#include "project/FolFile.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace vivevod;
using namespace vivevod::documentstest;

namespace {

// The script id is the marker that tells one state from another: it goes in here and scriptIdAt()
// reads it back from disk. Equal ids with equal project ids stand for the same content.
QByteArray projectBytes(const QString& scriptId, const QString& projectId = QStringLiteral("P")) {
    CompleteScriptData current;
    current.script.id = scriptId;
    FileMetadata metadata;
    metadata.projectId = projectId;
    return *FolFile(1, current, {}, metadata).encode();
}

// Bytes that do not decode give an empty id, which matches none of the ids the tests expect.
QString scriptIdAt(const QString& path) {
    const auto file = FolFile::decode(readAll(path));
    return file ? file->current.script.id : QString();
}

QDateTime agoMs(qint64 msAgo) {
    return QDateTime::currentDateTimeUtc().addMSecs(-msAgo);
}

// A document on disk with its versions, and a popover over it as a shown window.
struct PopoverFixture {
    // Members are initialized in the order they are declared, so the directory has to stand before
    // the document path built from it.
    QTemporaryDir dir;
    QString doc = dir.filePath(QStringLiteral("Pilot.fol"));
    // What the popover gets when it asks for the document's present content. It is not written to
    // disk by itself, so tests also write it to the document and refresh it after the file
    // changes.
    QByteArray live = projectBytes(QStringLiteral("live"));
    QStringList reloads;
    QStringList revealed;
    // Declared last and so destroyed first, while the members its callbacks use still exist.
    std::unique_ptr<SaveStatusPopover> popover;

    // Each call replaces the popover with a new one, which makes it read the history again. No
    // path stands for a document that was never saved.
    void open(std::optional<QString> url) {
        popover = std::make_unique<SaveStatusPopover>(
            url, [this] { return std::optional<QByteArray>(live); },
            [this](const QString& u) { reloads << u; });
        // Records the folder the popover asks to show, so that a test can compare it.
        popover->setRevealer([this](const QString& folder) { revealed << folder; });
        popover->show();
        QVERIFY(QTest::qWaitForWindowExposed(popover.get()));
        settle();
    }
    // Waits for the reading in progress (the list, then its current version) to be shown.
    void settle() const { QTRY_VERIFY(popover->listed() && !popover->reading()); }
    // The age decides both the row's place in the list and its age text, so versions can be
    // written in whatever order suits the test.
    void version(const QString& scriptId, VersionEntry::Kind kind, qint64 msAgo) {
        QVERIFY(FileVersionHistory::snapshot(doc, projectBytes(scriptId), kind, agoMs(msAgo)));
    }
};

}  // namespace

class SaveStatusPopoverTest : public QObject {
    Q_OBJECT

  private slots:
    // The rows sit on both sides of each change of unit. The unit is chosen before rounding, so
    // 1048575 bytes, one short of a megabyte, reads "1024.0 KB". Ages are cut down, not rounded:
    // 3599 s is 59.98 minutes and reads "59m ago". A time in the future counts as "just now".
    void texts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 B") << "bytes" << 0.0 << "0 B";
        QTest::newRow("1023 B") << "bytes" << 1023.0 << "1023 B";
        QTest::newRow("1 KB") << "bytes" << 1024.0 << "1.0 KB";
        QTest::newRow("1024 KB") << "bytes" << 1048575.0 << "1024.0 KB";
        QTest::newRow("1 MB") << "bytes" << 1048576.0 << "1.0 MB";
        QTest::newRow("4.9 s") << "age" << 4.9 << "just now";
        QTest::newRow("future") << "age" << -10.0 << "just now";
        QTest::newRow("5 s") << "age" << 5.0 << "5s ago";
        QTest::newRow("59.9 s") << "age" << 59.9 << "59s ago";
        QTest::newRow("60 s") << "age" << 60.0 << "1m ago";
        QTest::newRow("3599 s") << "age" << 3599.0 << "59m ago";
        QTest::newRow("3600 s") << "age" << 3600.0 << "1h ago";
        QTest::newRow("86399 s") << "age" << 86399.0 << "23h ago";
        QTest::newRow("86400 s") << "age" << 86400.0 << "1d ago";
        QTest::newRow("no history") << "count" << 0.0 << "No history";
        QTest::newRow("1 version") << "count" << 1.0 << "1 version";
        QTest::newRow("17 versions") << "count" << 17.0 << "17 versions";
    }
    void texts() {
        QFETCH(QString, kind);
        QFETCH(double, value);
        QFETCH(QString, text);
        if (kind == QLatin1String("bytes")) {
            QCOMPARE(SaveStatusPopover::formatBytes(std::int64_t(value)), text);
        } else if (kind == QLatin1String("age")) {
            // The same instant serves as the base of the age and as the present, so the boundaries
            // do not drift while the test runs. A value of 4.9 becomes 4900 ms before it, and -10
            // becomes 10 s after it.
            const QDateTime now = QDateTime::currentDateTimeUtc();
            QCOMPARE(SaveStatusPopover::relativeTime(now.addMSecs(-qint64(value * 1000)), now),
                     text);
        } else {
            QCOMPARE(SaveStatusPopover::countText(std::size_t(value)), text);
        }
    }

    // Walks through the states in the order a document meets them: never saved, saved without
    // versions, one version, two versions. The popover is opened anew for each.
    void listStatesAndTheFooter() {
        PopoverFixture f;
        f.open(std::nullopt);
        QCOMPARE(f.popover->countLabel()->text(), QStringLiteral("No history"));
        QCOMPARE(f.popover->messageLabel()->text(),
                 QStringLiteral("Save the document to start versioning."));
        QVERIFY(!f.popover->compressButton()->isEnabled());
        QVERIFY(!f.popover->revealButton()->isEnabled());

        writeFile(f.doc, f.live);
        f.open(f.doc);
        QCOMPARE(f.popover->messageLabel()->text(),
                 QStringLiteral("No history yet \u2014 versions are written on each save."));
        QVERIFY(!f.popover->compressButton()->isEnabled());
        QTest::mouseClick(f.popover->revealButton(), Qt::LeftButton);
        QCOMPARE(f.revealed, QStringList{FileVersionHistory::versionsDir(f.doc)});
        // No version has been written yet, so the folder is there only because the popover made
        // it.
        QVERIFY(QDir(FileVersionHistory::versionsDir(f.doc)).exists());

        f.version(QStringLiteral("one"), VersionEntry::Kind::manual, 120'000);
        f.open(f.doc);
        QCOMPARE(f.popover->countLabel()->text(), QStringLiteral("1 version"));
        QCOMPARE(f.popover->rows().size(), 1);
        // The version holds "one" while the document holds "live", yet the only version is marked
        // current and offers no restore. Compressing stays disabled too, as there is nothing older
        // to remove.
        QVERIFY(f.popover->rows()[0]->findChild<QLabel*>(QStringLiteral("currentBadge")));
        QVERIFY(!f.popover->restoreButton(0));
        QVERIFY(!f.popover->compressButton()->isEnabled());

        f.version(QStringLiteral("two"), VersionEntry::Kind::autosave, 1000);
        // A save while the popover is open shows only when it opens again.
        QCOMPARE(f.popover->rows().size(), 1);
        f.open(f.doc);
        QCOMPARE(f.popover->countLabel()->text(), QStringLiteral("2 versions"));
        // The newest row is the current one and has no restore button, so callers must expect null
        // here. The older row has one, and with two versions there is something to compress.
        QVERIFY(!f.popover->restoreButton(0));
        QVERIFY(f.popover->restoreButton(1));
        QVERIFY(f.popover->compressButton()->isEnabled());
        const auto* detail =
            f.popover->rows()[0]->findChild<QLabel*>(QStringLiteral("versionDetail"));
        QVERIFY(detail->text().startsWith(QStringLiteral("Autosave \u00B7 ")));
        // The version was dated 120 s back, so the text stays at two minutes unless the test takes
        // another 60 s to get here.
        QCOMPARE(f.popover->rows()[1]->findChild<QLabel*>(QStringLiteral("versionAge"))->text(),
                 QStringLiteral("2m ago"));
    }

    // The old version may carry another project id, which the restore replaces with the
    // document's: it is the current version all the same.
    void restoreAsksRestoresAndIsUndoneByTheBeforeRestoreVersion_data() {
        QTest::addColumn<QString>("oldProjectId");
        QTest::newRow("same project") << "P";
        QTest::newRow("project id carried over") << "Q";
    }

    void restoreAsksRestoresAndIsUndoneByTheBeforeRestoreVersion() {
        QFETCH(QString, oldProjectId);
        PopoverFixture f;
        writeFile(f.doc, f.live);
        // Written directly instead of through the fixture's helper, which always uses the default
        // project id. This becomes row 1, and the "live" version below becomes row 0.
        QVERIFY(FileVersionHistory::snapshot(f.doc,
                                             projectBytes(QStringLiteral("old"), oldProjectId),
                                             VersionEntry::Kind::manual, agoMs(60'000)));
        f.version(QStringLiteral("live"), VersionEntry::Kind::autosave, 1000);
        f.open(f.doc);
        // Escape cancels without touching anything.
        QTest::mouseClick(f.popover->restoreButton(1), Qt::LeftButton);
        QVERIFY(f.popover->pendingRestore());
        QVERIFY(f.popover->restoreSheet()->isVisible());
        // The key goes to the sheet's default button, so the test also shows that Escape is
        // handled while that button is the target.
        QTest::keyClick(f.popover->sheetDefaultButton(), Qt::Key_Escape);
        QVERIFY(!f.popover->pendingRestore());
        QCOMPARE(scriptIdAt(f.doc), QStringLiteral("live"));
        QCOMPARE(f.popover->entries().size(), std::size_t(2));

        // Return restores; the window reloads; the restored version is the current one, and the
        // live state, kept as the before-restore version, can be restored.
        QTest::mouseClick(f.popover->restoreButton(1), Qt::LeftButton);
        QTest::keyClick(f.popover->sheetDefaultButton(), Qt::Key_Return);
        QVERIFY(!f.popover->pendingRestore());
        // The file and the reload are checked without waiting: both must be done when the key
        // press returns. Only the list is read afterwards, hence the wait that follows.
        QCOMPARE(scriptIdAt(f.doc), QStringLiteral("old"));
        QCOMPARE(f.reloads, QStringList{f.doc});
        f.settle();
        // The restore adds one version and removes none. From the top the list is now the
        // before-restore copy of "live", the autosave of "live" and the manual "old".
        QCOMPARE(f.popover->entries().size(), std::size_t(3));
        QCOMPARE(f.popover->entries().front().kind, VersionEntry::Kind::beforeRestore);
        QCOMPARE(f.popover->entries().back().kind, VersionEntry::Kind::manual);
        // The badge follows the content and not the age: the document now holds "old", so the
        // oldest row carries it and the newest can be restored.
        QVERIFY(!f.popover->rows()[0]->findChild<QLabel*>(QStringLiteral("currentBadge")));
        QVERIFY(f.popover->restoreButton(0));
        QVERIFY(f.popover->rows()[2]->findChild<QLabel*>(QStringLiteral("currentBadge")));
        QVERIFY(!f.popover->restoreButton(2));
        // So it reads when the history opens again.
        f.open(f.doc);
        QVERIFY(f.popover->rows()[2]->findChild<QLabel*>(QStringLiteral("currentBadge")));
        QVERIFY(f.popover->restoreButton(0));

        // Restoring that version puts the live state back.
        f.live = readAll(f.doc);
        // Kept as a copy, so it does not depend on the popover's list, which is read again after a
        // restore.
        const VersionEntry before = f.popover->entries().front();
        // Puts up the same question as a row's button does, and the default button then confirms
        // it.
        f.popover->setPendingRestore(before);
        QTest::mouseClick(f.popover->sheetDefaultButton(), Qt::LeftButton);
        QCOMPARE(scriptIdAt(f.doc), QStringLiteral("live"));
    }

    // A screen reader meets a dialog named "Save History" whose list rows read as one line each
    // and whose restore buttons say what they restore.
    void aScreenReaderReadsTheHistory() {
        PopoverFixture f;
        writeFile(f.doc, f.live);
        f.version(QStringLiteral("old"), VersionEntry::Kind::manual, 180'000);
        f.version(QStringLiteral("live"), VersionEntry::Kind::autosave, 1000);
        f.open(f.doc);
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(f.popover.get());
        QCOMPARE(dialog->role(), QAccessible::Dialog);
        QCOMPARE(dialog->text(QAccessible::Name), QStringLiteral("Save History"));
        QAccessibleInterface* list = nullptr;
        // Where the list sits below the dialog is left open, so the tree is searched depth first
        // with a stack until the first node with the list role turns up.
        std::vector<QAccessibleInterface*> pending{dialog};
        while (!pending.empty() && !list) {
            QAccessibleInterface* node = pending.back();
            pending.pop_back();
            if (node->role() == QAccessible::List) {
                list = node;
            }
            for (int i = 0; i < node->childCount(); ++i) {
                pending.push_back(node->child(i));
            }
        }
        QVERIFY(list != nullptr);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Versions"));
        QStringList rows;
        for (int i = 0; i < list->childCount(); ++i) {
            // The list may have children that are not rows, so only those with the item role are
            // collected.
            if (list->child(i)->role() == QAccessible::ListItem) {
                rows << list->child(i)->text(QAccessible::Name);
            }
        }
        QCOMPARE(rows.size(), 2);
        // The size in the middle depends on how the project is encoded, so only the start and the
        // end of the text are compared.
        QVERIFY2(rows.at(0).startsWith(QStringLiteral("Autosave, just now, ")) &&
                     rows.at(0).endsWith(QStringLiteral(" B, current version")),
                 qPrintable(rows.at(0)));
        QVERIFY2(rows.at(1).startsWith(QStringLiteral("Manual save, 3m ago, ")) &&
                     !rows.at(1).contains(QStringLiteral("current")),
                 qPrintable(rows.at(1)));
        // The button's name repeats its row's whole text, so a listener can tell the restore
        // buttons apart without seeing the rows.
        QAccessibleInterface* restore =
            QAccessible::queryAccessibleInterface(f.popover->restoreButton(1));
        QCOMPARE(restore->text(QAccessible::Name), QStringLiteral("Restore ") + rows.at(1));
    }

    // Opening the history tells the current version by reading the document and its versions,
    // but never through a link in the versions folder, and never a file larger than any script:
    // a newer link to the document's bytes is no version, and a document beyond the bound is
    // not compared at all (its older copy is not marked current).
    void theCurrentVersionIsToldWithoutLinksOrOversizedFiles_data() {
        QTest::addColumn<bool>("oversized");
        QTest::newRow("a link to the document's bytes") << false;
        QTest::newRow("a document beyond the bound") << true;
    }
    void theCurrentVersionIsToldWithoutLinksOrOversizedFiles() {
        QFETCH(bool, oversized);
        PopoverFixture f;
        if (oversized) {
            // Sparse files: no disk is spent on them.
            QFile document(f.doc);
            // One byte over the limit, the smallest size that must not be read.
            QVERIFY(document.open(QIODevice::WriteOnly) &&
                    document.resize(FileVersionHistory::maximumReadBytes + 1));
            document.close();
            // The snapshot is taken with no bytes only to get a properly named file in the
            // versions folder, which is then grown to the document's size. Both files are then
            // zeros of equal length, so a comparison would find them equal and only the size limit
            // prevents the match.
            const std::optional<QString> copy = FileVersionHistory::snapshot(
                f.doc, QByteArray(), VersionEntry::Kind::manual, agoMs(60'000));
            QVERIFY(copy);
            QFile version(*copy);
            QVERIFY(version.open(QIODevice::WriteOnly) &&
                    version.resize(FileVersionHistory::maximumReadBytes + 1));
            version.close();
            // A newer version has to fill row 0, because a lone version is marked current even
            // without a match and would prove nothing.
            f.version(QStringLiteral("other"), VersionEntry::Kind::autosave, 1000);
        } else {
            writeFile(f.doc, f.live);
            f.version(QStringLiteral("live"), VersionEntry::Kind::manual, 60'000);
            const QString outside = f.dir.filePath(QStringLiteral("copy.fol"));
            writeFile(outside, f.live);
            // The link is named like a real autosave and dated 1 s back, newer than the true
            // version at 60 s. If links were followed it would show up as a second row, ahead of
            // the real one.
            const QString link = FileVersionHistory::versionsDir(f.doc) + QLatin1Char('/') +
                                 FileVersionHistory::versionFileName(f.doc, agoMs(1000),
                                                                     VersionEntry::Kind::autosave);
            QVERIFY(QFile::link(outside, link));
        }
        f.open(f.doc);
        const auto current = [&](int row) {
            return f.popover->rows()[row]->findChild<QLabel*>(QStringLiteral("currentBadge")) !=
                   nullptr;
        };
        if (oversized) {
            QCOMPARE(f.popover->rows().size(), 2);
            // The copy in row 1 equals the document byte for byte, so a badge here would mean that
            // the oversized files had been compared.
            QVERIFY(!current(1));
        } else {
            // The link is left out of the list altogether, and the real version with the same
            // content is the current one.
            QCOMPARE(f.popover->rows().size(), 1);
            QVERIFY(current(0));
        }
    }

    void aRestoreThatCannotKeepTheLiveStateStopsAndSaysSo() {
        PopoverFixture f;
        writeFile(f.doc, f.live);
        // A version kept elsewhere, and a file where the versions folder would go: the live
        // state cannot be kept.
        const QString elsewhere = f.dir.filePath(QStringLiteral("Pilot.1000.manual.fol"));
        writeFile(elsewhere, projectBytes(QStringLiteral("old")));
        // A plain file with the folder's name keeps the folder from being created, so the
        // before-restore version cannot be written.
        writeFile(f.dir.filePath(QStringLiteral(".vivevod-versions")), "in the way");
        f.open(f.doc);
        // The blocked folder gives the list no row to press, so the version to restore is handed
        // over directly.
        f.popover->setPendingRestore(VersionEntry{elsewhere, QDateTime::currentDateTimeUtc(),
                                                  VersionEntry::Kind::manual, 10});
        QTest::mouseClick(f.popover->sheetDefaultButton(), Qt::LeftButton);
        // Keeping the live state comes before replacing the document. When the first step fails,
        // the document stays as it was, no reload is asked for and the sheet shows the error.
        QCOMPARE(scriptIdAt(f.doc), QStringLiteral("live"));
        QVERIFY(f.reloads.isEmpty());
        QVERIFY(f.popover->restoreError());
        QVERIFY(f.popover->restoreErrorLabel()->isVisible());
        QVERIFY(f.popover->restoreErrorLabel()->text().contains(QStringLiteral("Nothing")));
    }

    void compressKeepsTheNewestAndClosesItself() {
        PopoverFixture f;
        writeFile(f.doc, f.live);
        for (int i = 0; i < 3; ++i) {
            // v0 is dated 1 s back, v1 2 s and v2 3 s, so v0 is the newest. Compressing three
            // versions down to one gives the count of 2 in the message.
            f.version(QStringLiteral("v%1").arg(i), VersionEntry::Kind::manual, 1000 * (i + 1));
        }
        f.open(f.doc);
        QTest::mouseClick(f.popover->compressButton(), Qt::LeftButton);
        QVERIFY(f.popover->compressSheet()->isVisible());
        QTest::mouseClick(f.popover->sheetDefaultButton(), Qt::LeftButton);
        QCOMPARE(f.popover->lastCompressMessage(),
                 std::optional<QString>(QStringLiteral("Removed 2 snapshots.")));
        // The sheet stays open after the first press to show its result, which is why its default
        // button can be pressed again below.
        QVERIFY(f.popover->compressResultLabel()->isVisible());
        f.settle();
        QCOMPARE(f.popover->entries().size(), std::size_t(1));
        // A second press finds nothing; the sheet still closes after its delay.
        QTest::mouseClick(f.popover->sheetDefaultButton(), Qt::LeftButton);
        QCOMPARE(f.popover->lastCompressMessage(),
                 std::optional<QString>(QStringLiteral("No snapshots to compress.")));
        // The sheet closes on a timer, so the test polls for it instead of checking once.
        QTRY_VERIFY(!f.popover->compressVisible());
        QVERIFY(!f.popover->compressSheet());
        // One version is left, so there is nothing more to compress. The document itself is
        // untouched throughout.
        QVERIFY(!f.popover->compressButton()->isEnabled());
        QCOMPARE(scriptIdAt(f.doc), QStringLiteral("live"));
    }

    void rendersThePopoverAndItsRestoreSheet() {
        PopoverFixture f;
        writeFile(f.doc, f.live);
        // One version of each kind, dated 3 h, 10 min and 42 s back, so that the picture shows
        // different labels and age units. The oldest, "a", ends up in row 2.
        f.version(QStringLiteral("a"), VersionEntry::Kind::manual, 3 * 3600'000);
        f.version(QStringLiteral("b"), VersionEntry::Kind::beforeRestore, 600'000);
        f.version(QStringLiteral("c"), VersionEntry::Kind::autosave, 42'000);
        f.open(f.doc);
        const QImage list = f.popover->grab().toImage();
        // Saving must succeed for the test to pass, so it needs a writable /tmp. The pictures stay
        // there afterwards.
        QVERIFY(list.save(QStringLiteral("/tmp/docs16-popover.png")));
        // An image's width counts device pixels, so 360 here and 420 below hold at a display scale
        // of 1.
        QCOMPARE(list.width(), 360);
        QTest::mouseClick(f.popover->restoreButton(2), Qt::LeftButton);
        // Lets pending layout and resize events run, so the second picture shows the popover at
        // the wider size it takes for the sheet.
        QApplication::processEvents();
        const QImage sheet = f.popover->grab().toImage();
        QVERIFY(sheet.save(QStringLiteral("/tmp/docs16-popover-restore.png")));
        QCOMPARE(sheet.width(), 420);
    }
};

VIVEVOD_REGISTER_TEST(SaveStatusPopoverTest);

#include "SaveStatusPopoverTest.moc"
