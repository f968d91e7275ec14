// vivevod-pdftext: reads the words of a PDF's pages with poppler for the PDF importer, in a
// process of its own so that a hostile or broken PDF cannot take the application's time or
// memory: the application gives each page a time and size budget and stops this process when a
// page runs over it or the import is cancelled (see PdfDocumentText).
//
// Usage: vivevod-pdftext PATH. Answers on standard output in the frames of PdfTextProtocol: the
// page count, then one page for every page index read as a line on standard input.
#include "PopplerPageAnswer.h"

#include <poppler-document.h>
#include <poppler-global.h>

#include <malloc.h>
#include <sys/resource.h>
#ifdef __linux__
#include <signal.h>
#include <sys/prctl.h>
#endif

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Memory and processor time this process may use at most, whatever its parent does; the
// parent's per-page budgets are tighter.
void limitResources() {
    if (!kAddressSanitizer) {  // the sanitizer reserves far more address space than it uses
        const rlim_t memory = rlim_t(2) << 30;
        const rlimit as{memory, memory};
        setrlimit(RLIMIT_AS, &as);
    }
    const rlimit cpu{600, 600};
    setrlimit(RLIMIT_CPU, &cpu);
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // no orphan keeps working when the application is gone
#endif
}

// Every page builds and frees an answer of some hundred kilobytes. By default the allocator hands
// such blocks back to the system at once (and maps the larger ones afresh), which costs more
// time in page faults and page-table flushes than reading the page; keep them for the next page.
void keepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

void quiet(const std::string&, void*) {}

bool send(const std::string& payload) {
    const std::string frame = vivevod::pdftext::framedAnswer(payload);
    return std::fwrite(frame.data(), 1, frame.size(), stdout) == frame.size() &&
           std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    limitResources();
    keepFreedMemory();
    if (argc != 2) {
        std::fputs("usage: vivevod-pdftext PATH\n", stderr);
        return 2;
    }
    poppler::set_debug_error_function(quiet, nullptr);
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(argv[1]));
    const bool opened = document && !document->is_locked();
    if (!send(vivevod::pdftext::openedAnswer(opened ? document->pages() : -1)) || !opened) {
        return 0;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        int index = -1;
        try {
            index = std::stoi(line);
        } catch (const std::exception&) {
            return 2;
        }
        if (!send(vivevod::pdftext::popplerPageAnswer(*document, index))) {
            return 1;
        }
    }
    return 0;
}
