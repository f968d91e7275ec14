#pragma once

#include <cstddef>

namespace vivevod {

// The main thread's heap grown by about `bytes` in one piece, that piece marked for
// transparent huge pages: each 2 MiB of it is then one page fault instead of 512. Opening a
// script fills tens of megabytes of fresh heap (the storage, the text layout, the digests), and
// on a virtual machine every page fault is dear.
//
// Call first thing in main(), before other threads start. The allocator also keeps that much
// free at the top of the heap instead of handing it back as soon as it is freed, and serves
// allocations up to 32 MiB from the heap rather than from a mapping of their own. Returns false,
// changing nothing the program relies on, when the heap cannot grow in one piece or the system
// has no transparent huge pages; allocation works as before either way.
class HeapPages {
  public:
    static bool reserveHugePageHeap(std::size_t bytes);
};

}  // namespace vivevod
