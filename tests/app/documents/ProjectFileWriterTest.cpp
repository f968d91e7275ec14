/*
 * Checks how saves and in-place rewrites of one project file take turns, using real files in a
 * temporary directory made anew by each test. One test forces a save and a rewrite to overlap with
 * two threads and two latches. The others run their calls in sequence and compare the returned
 * result, or the key that names a file's turn, with what is on disk.
 */
#include "documents/ProjectFileWriter.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vivevod;

namespace {

// A file that cannot be opened reads as empty, so a comparison with expected bytes fails instead
// of crashing.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A latch that one thread opens and another waits for.
struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void release() {
        {
            // The flag changes under the mutex, so a waiter cannot test it, miss the notification
            // and then sleep for good.
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        // Testing the flag lets a release that came before the wait count, and ignores spurious
        // wakeups. The flag is never reset, so a latch serves once.
        changed.wait(lock, [this] { return open; });
    }
};

}  // namespace

class ProjectFileWriterTest : public QObject {
    Q_OBJECT

  private slots:
    // A save that arrives while a rewrite holds the file waits for it and then wins: the
    // rewrite's change (made from the older bytes) does not replace the save.
    void saveDuringRewriteIsNotLost() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.fol"));
        QVERIFY(ProjectFileWriter::write(path, "old").has_value());

        Latch inChange;
        Latch saveStarted;
        // The threads only record their results. The checks run on the test's own thread, because
        // QVERIFY merely returns from the function it stands in.
        std::atomic<bool> saveDone = false;
        std::atomic<bool> rewritten = false;
        std::thread rewriter([&] {
            const auto result = ProjectFileWriter::rewrite(path, [&](const QByteArray& current) {
                inChange.release();
                saveStarted.wait();
                // The save has not got past the rewrite's turn.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return std::optional<QByteArray>(current + "+marker");
            });
            rewritten = result.has_value();
        });
        // The rewrite must already hold the old bytes before the save starts. If the save went
        // first, the rewrite would read "saved" and the file would end as "saved+marker".
        inChange.wait();
        std::thread saver([&] {
            saveStarted.release();
            saveDone = ProjectFileWriter::write(path, "saved").has_value();
        });
        // Both threads are joined before the first check: a failing check returns early, and
        // destroying a joinable thread ends the process.
        rewriter.join();
        saver.join();
        QVERIFY(saveDone);
        QVERIFY(rewritten);
        // The rewrite turns "old" into "old+marker", then the waiting save replaces that with
        // "saved".
        QCOMPARE(contentsOf(path), QByteArray("saved"));
    }

    // A rewrite after a save starts from the saved bytes.
    void rewriteReadsTheLatestSave() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.fol"));
        QVERIFY(ProjectFileWriter::write(path, "one").has_value());
        QVERIFY(ProjectFileWriter::write(path, "two").has_value());
        const auto result = ProjectFileWriter::rewrite(
            path, [](const QByteArray& current) { return std::optional(current + "!"); });
        QCOMPARE(result.value(), ProjectFileWriter::RewriteResult::written);
        QCOMPARE(contentsOf(path), QByteArray("two!"));
    }

    void unchangedAndUnreadable() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("c.fol"));
        QVERIFY(ProjectFileWriter::write(path, "keep").has_value());
        // An empty optional means "leave the file alone", which differs from an optional holding
        // empty bytes.
        const auto kept = ProjectFileWriter::rewrite(
            path, [](const QByteArray&) { return std::optional<QByteArray>(); });
        QCOMPARE(kept.value(), ProjectFileWriter::RewriteResult::unchanged);
        QCOMPARE(contentsOf(path), QByteArray("keep"));

        bool called = false;
        const auto missing = ProjectFileWriter::rewrite(dir.filePath(QStringLiteral("none.fol")),
                                                        [&](const QByteArray&) {
                                                            called = true;
                                                            return std::optional<QByteArray>("x");
                                                        });
        // A file that cannot be read is reported before the change function runs, and the rewrite
        // does not create it.
        QVERIFY(!missing.has_value());
        QCOMPARE(missing.error().kind, ProjectFileWriter::RewriteError::Kind::unreadable);
        QVERIFY(!called);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.fol"))));
    }

    // A link and its target take the same turn.
    void linkSharesItsTargetsTurn() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("t.fol"));
        const QString link = dir.filePath(QStringLiteral("l.fol"));
        QVERIFY(ProjectFileWriter::write(target, "x").has_value());
        QVERIFY(QFile::link(target, link));
        QCOMPARE(ProjectFileWriter::turnKey(link), ProjectFileWriter::turnKey(target));
        // A file that does not exist yet has no canonical path, so its key is its folder's
        // canonical path plus the name, with "./" dropped.
        QCOMPARE(ProjectFileWriter::turnKey(dir.filePath(QStringLiteral("./new.fol"))),
                 QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/new.fol"));
    }
};

VIVEVOD_REGISTER_TEST(ProjectFileWriterTest);

#include "ProjectFileWriterTest.moc"
