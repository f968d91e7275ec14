// A child that drives an outbox through seeded random operations and reports each finished one
// on standard output, and kills itself (SIGKILL) at the n-th step of its durable writes, counted
// over writes and renames, so that the parent can check the reloaded store against what was
// reported.
//   sync_outbox_child <folder> <seed> <operations> <n>
// Lines: "E <id> <doc>" enqueued; "P <doc>" a coalescing enqueue begins; "R <id> <doc>" after it
// (R lists the new item); "C? <id>" a completion begins; "C <id>" it returned.

#include "DurableFile.h"
#include "SyncOutbox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>

#include <csignal>
#include <cstdio>

#include <unistd.h>

using namespace vivevod::sync;

namespace {

long g_crashAt = -1;

void countStep() {
    static long count = 0;
    if (g_crashAt > 0 && ++count >= g_crashAt) {
        ::kill(::getpid(), SIGKILL);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        return 2;
    }
    g_crashAt = QByteArray(argv[4]).toLong();
    setDurableWriteStepObserver(&countStep);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QRandomGenerator random(quint32(QByteArray(argv[2]).toUInt()));
    const int operations = QByteArray(argv[3]).toInt();
    QDateTime now = QDateTime::fromSecsSinceEpoch(1741183389, Qt::UTC);
    SyncOutbox outbox(folder + QStringLiteral("/outbox.json"), [&now] { return now; });
    const auto say = [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    for (int i = 0; i < operations; ++i) {
        now = now.addSecs(400);  // every back-off has passed
        const QString doc = QStringLiteral("doc-%1").arg(random.bounded(4));
        const QByteArray payload = QByteArray(int(random.bounded(1, 200)), char('a' + i % 26));
        switch (random.bounded(6)) {
            case 0:
            case 1: {
                if (auto item = outbox.enqueue(doc, payload)) {
                    say(QStringLiteral("E %1 %2").arg(item->id, doc));
                }
                break;
            }
            case 2: {
                say(QStringLiteral("P %1").arg(doc));
                if (auto item = outbox.enqueueCoalescing(doc, payload)) {
                    say(QStringLiteral("R %1 %2").arg(item->id, doc));
                }
                break;
            }
            case 3: {
                if (auto item = outbox.leaseNextDue()) {
                    say(QStringLiteral("C? %1").arg(item->id));
                    outbox.complete(item->id);
                    say(QStringLiteral("C %1").arg(item->id));
                }
                break;
            }
            case 4: {
                if (auto item = outbox.leaseNextDue()) {
                    outbox.fail(item->id, QStringLiteral("transient trouble"));
                }
                break;
            }
            default: {
                if (auto item = outbox.leaseNextDue()) {
                    outbox.abandon(item->id, QStringLiteral("given up"));
                    outbox.resolveAbandoned(item->docId);
                }
                break;
            }
        }
    }
    return 0;
}
