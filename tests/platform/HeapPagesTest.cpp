#include "support/TestRegistry.h"

#include "platform/HeapPages.h"
#include "system/AddressSanitizer.h"

#include <QFile>
#include <QTest>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace vivevod;

namespace {

struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    QByteArray flags;  // the kernel's VmFlags, e.g. "rd wr mr mw me ac hg"
};

// The mapping of this process that holds `address`, from /proc/self/smaps.
std::optional<Mapping> mappingOf(std::uintptr_t address) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    // The file says it is empty until read: read to its end at once.
    const QByteArray text = smaps.readAll();
    std::optional<Mapping> found;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        bool startOk = false;
        bool endOk = false;
        const std::uintptr_t start = line.left(dash).toULongLong(&startOk, 16);
        const std::uintptr_t end = line.mid(dash + 1, space - dash - 1).toULongLong(&endOk, 16);
        if (dash > 0 && space > dash && startOk && endOk) {
            if (found) {
                break;  // the next mapping's header: the one asked for had no flags line
            }
            if (start <= address && address < end) {
                found = Mapping{start, end, {}};
            }
        } else if (found && line.startsWith("VmFlags:")) {
            found->flags = line.mid(8).trimmed();
            break;
        }
    }
    return found;
}

std::uintptr_t heapEnd() {
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}

}  // namespace

class HeapPagesTest : public QObject {
    Q_OBJECT

  private slots:
    void reservedHeapTakesHugePagesAndKeepsItsPad() {
        if (!QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"))) {
            QSKIP("this system has no transparent huge pages");
        }
        if (kAddressSanitizer) {
            QSKIP("the address sanitizer's allocator takes no heap from the system's break");
        }
        constexpr std::size_t pad = std::size_t(48) << 20;
        QVERIFY(HeapPages::reserveHugePageHeap(pad));

        // The top of the heap is one mapping marked for huge pages, at least the pad long.
        const std::optional<Mapping> top = mappingOf(heapEnd() - 1);
        QVERIFY(top);
        QVERIFY2(top->flags.split(' ').contains("hg"), top->flags.constData());
        // The pad is counted from the start of the heap's free top, a little below where the
        // heap grew from.
        constexpr std::size_t slack = std::size_t(1) << 20;
        QVERIFY(top->end - top->start + slack >= pad);

        // A block of several megabytes comes from that heap, not from a mapping of its own, and
        // going back does not give the pad back to the system.
        void* block = std::malloc(std::size_t(12) << 20);
        QVERIFY(block);
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        QVERIFY(at < heapEnd());
        const std::optional<Mapping> holder = mappingOf(at);
        QVERIFY(holder);
        QVERIFY(holder->flags.split(' ').contains("hg"));
        std::free(block);
        QVERIFY(heapEnd() - top->start + slack >= pad);
        QCOMPARE(mappingOf(heapEnd() - 1)->flags, top->flags);
    }
};

VIVEVOD_REGISTER_TEST(HeapPagesTest);
#include "HeapPagesTest.moc"
