#pragma once

// What the fuzz harnesses share: a failed invariant stops the process, so that the fuzzer
// records the input (and the seed replay fails).

#include <cstdio>
#include <cstdlib>

#define VIVEVOD_FUZZ_CHECK(condition)                                                              \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
