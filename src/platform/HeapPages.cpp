#include "HeapPages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace vivevod {

namespace {

constexpr std::size_t kLargestFromHeap = std::size_t(32) << 20;

std::uintptr_t pageAlignedUp(std::uintptr_t address) {
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    return (address + page - 1) / page * page;
}

}  // namespace

bool HeapPages::reserveHugePageHeap(std::size_t bytes) {
    if (bytes == 0) {
        return false;
    }
    // Large buffers (images, the text's arrays) reuse the heap's pages instead of mapping and
    // unmapping fresh ones, and the heap grows and shrinks `bytes` at a time.
    mallopt(M_MMAP_THRESHOLD, int(kLargestFromHeap));
    mallopt(M_TOP_PAD, int(bytes));
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // One block larger than the free top of the heap makes the allocator grow it by the block
    // and the pad; freed, it stays in the heap's top.
    void* block = std::malloc(kLargestFromHeap / 2);
    std::free(block);
    // What is left of the growth once the block went back: the pad. A heap that could not grow
    // in place gave the block from a mapping of its own, and stays as it was.
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (!block || after <= before) {
        return false;
    }
    const std::uintptr_t from = pageAlignedUp(before);
    return madvise(reinterpret_cast<void*>(from), after - from, MADV_HUGEPAGE) == 0;
}

}  // namespace vivevod
