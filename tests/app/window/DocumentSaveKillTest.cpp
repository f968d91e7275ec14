#include "WindowTestSupport.h"

#include "documents/FileVersionHistory.h"
#include "support/EndWithTest.h"
#include "support/TestRegistry.h"
#include "window/SaveChildContent.h"

#include <QProcess>
#include <QRandomGenerator>

#include <csignal>

using namespace vivevod;
using namespace vivevod::wintest;

// Saves are atomic: a child process saves one document through the window's save path over and
// over and is killed with SIGKILL at a random moment, a few hundred times. After every kill the
// document opens whole, holding exactly one of the states the child saved; and once the window
// has opened it, nothing is left beside it but its versions.
class DocumentSaveKillTest : public QObject {
    Q_OBJECT

  private slots:
    void killedSavesLeaveTheOldFileOrTheNewOne() {
        World world;
        const QString folder = world.path(QStringLiteral("docs"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Script.fol");
        {
            Window w(world);
            w.engine.loadElements(saveChildElements(0));
            w.panels.answers.push_back(path);
            w.session->saveDocument(false);
            QVERIFY(QFile::exists(path));
        }
        QRandomGenerator random(20240611);
        constexpr int rounds = 300;
        qint64 next = 1;
        int unchanged = 0;
        int leftovers = 0;  // files an interrupted save left beside the document
        for (int round = 0; round < rounds; ++round) {
            const FolFile before = decodeFile(path);
            QProcess child;
            child.setProgram(QStringLiteral(VIVEVOD_WINDOW_SAVE_CHILD));
            child.setArguments({path, QString::number(next)});
            vivevod::test::endWithTest(child);
            child.start();
            QVERIFY(child.waitForStarted(10000));
            bool ready = false;  // the child's load prints its timing line first
            while (!ready) {
                if (!child.canReadLine()) {
                    QVERIFY(child.waitForReadyRead(30000));
                    continue;
                }
                ready = child.readLine().trimmed() == "ready";
            }
            QThread::usleep(random.bounded(150000));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            // The file opens and holds one complete state of the child's sequence.
            auto decoded = FolFile::decode(readFile(path));
            QVERIFY2(decoded.has_value(), qPrintable(QStringLiteral("round %1").arg(round)));
            const auto& elements = decoded->current.script.elements;
            QVERIFY(!elements.empty());
            const QString heading = elements.front().content.value_or(QString());
            const qint64 n = heading.section(QLatin1Char(' '), 2, 2).toLongLong();
            QCOMPARE(elements, saveChildElements(n));
            if (n != before.current.script.elements.front()
                         .content->section(QLatin1Char(' '), 2, 2)
                         .toLongLong()) {
                next = n + 1;
            } else {
                ++unchanged;
            }
            // The window opens it, and what an interrupted save left goes.
            const QStringList beforeOpen =
                QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            leftovers += int(beforeOpen.size()) - 2;
            Window w(world);
            w.session->loadDocument(path, false);
            QVERIFY(!w.session->loadError());
            QCOMPARE(
                QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList({QStringLiteral(".vivevod-versions"), QStringLiteral("Script.fol")}));
            const QDir versions(FileVersionHistory::versionsDir(path));
            for (const QString& name :
                 versions.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                QVERIFY2(FileVersionHistory::parseVersionFileName(name, QStringLiteral("Script")),
                         qPrintable(name));
            }
        }
        qInfo("%d rounds, %d without a new save, %d leftovers cleaned; last state %lld", rounds,
              unchanged, leftovers, next - 1);
    }
};

VIVEVOD_REGISTER_TEST(DocumentSaveKillTest);

#include "DocumentSaveKillTest.moc"
