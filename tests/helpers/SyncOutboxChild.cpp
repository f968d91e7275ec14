// A child that drives an outbox through seeded random operations and reports each finished one
// on standard output, so that a parent that kills it (VIVEVOD_SYNC_CRASH_AFTER_WRITES) can check
// the reloaded store against what was reported.
//   sync_outbox_child <folder> <seed> <operations>
// Lines: "E <id> <doc>" enqueued; "P <doc>" a coalescing enqueue begins; "R <id> <doc>" after it
// (R lists the new item); "C? <id>" a completion begins; "C <id>" it returned.

#include "SyncOutbox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>

#include <cstdio>

using namespace vivevod::sync;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        return 2;
    }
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
