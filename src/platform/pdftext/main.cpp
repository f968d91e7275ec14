// vivevod-pdftext: reads the words of a PDF's pages with poppler for the PDF importer, in a
// process of its own so that a hostile or broken PDF cannot take the application's time or
// memory: the application gives each page a time and size budget and stops this process when a
// page runs over it or the import is cancelled (see PdfDocumentText).
//
// Usage: vivevod-pdftext PATH. Answers on standard output in the frames of PdfTextProtocol: the
// page count, then one page for every page index read as a line on standard input.
#include "PopplerPageAnswer.h"
#include "system/AddressSanitizer.h"

#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <goo/GooString.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <signal.h>
#include <sys/prctl.h>
#endif

#include <climits>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Memory and processor time this process may use at most, whatever its parent does; the
// parent's per-page budgets are tighter.
void limitResources() {
    // The address sanitizer reserves far more address space than it uses.
    if (!vivevod::kAddressSanitizer) {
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

void quiet(ErrorCategory, Goffset, const char*) {}

// The file mapped read-only into memory, for poppler to parse in place: read through a file,
// poppler asks the system for every few hundred bytes of a page's content streams. Files larger
// than this stay files, so that a mapping does not eat into the memory limit.
constexpr off_t kMappedAtMost = off_t(256) << 20;

class MappedFile {
  public:
    explicit MappedFile(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            info.st_size <= kMappedAtMost && info.st_size < off_t(INT_MAX)) {
            void* data = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                m_data = static_cast<const char*>(data);
                m_size = std::size_t(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (m_data != nullptr) {
            ::munmap(const_cast<char*>(m_data), m_size);
        }
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* data() const { return m_data; }
    int size() const { return int(m_size); }

  private:
    const char* m_data = nullptr;
    std::size_t m_size = 0;
};

// A page's answer is some tens of kilobytes: a pipe that holds a few of them lets this process
// go on to the next page while the application still reads the last one.
void widenOutputPipe() {
#ifdef F_SETPIPE_SZ
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
}

bool send(const std::string& payload) {
    const std::string header = vivevod::pdftext::frameHeader(payload.size());
    return std::fwrite(header.data(), 1, header.size(), stdout) == header.size() &&
           std::fwrite(payload.data(), 1, payload.size(), stdout) == payload.size() &&
           std::fflush(stdout) == 0;
}

// The document as poppler's C++ layer opens it (with empty owner and user passwords): from the
// mapping when there is one, else from the file. An encrypted document that these passwords do
// not open counts as one that cannot be opened.
std::unique_ptr<PDFDoc> openDocument(const MappedFile& mapped, const char* path) {
    std::unique_ptr<PDFDoc> document =
        mapped.data() != nullptr
            ? std::make_unique<PDFDoc>(
                  new MemStream(mapped.data(), 0, mapped.size(), Object(objNull)), GooString(""),
                  GooString(""))
            : std::make_unique<PDFDoc>(std::make_unique<GooString>(path), GooString(""),
                                       GooString(""));
    return document->isOk() ? std::move(document) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    limitResources();
    keepFreedMemory();
    if (argc != 2) {
        std::fputs("usage: vivevod-pdftext PATH\n", stderr);
        return 2;
    }
    globalParams = std::make_unique<GlobalParams>();
    setErrorCallback(quiet);
    widenOutputPipe();
    // Declared before the document, which reads from it until it is destroyed.
    const MappedFile mapped(argv[1]);
    const std::unique_ptr<PDFDoc> document = openDocument(mapped, argv[1]);
    const bool opened = document != nullptr;
    if (!send(vivevod::pdftext::openedAnswer(opened ? document->getNumPages() : -1)) || !opened) {
        return 0;
    }
    vivevod::pdftext::DocumentFonts fonts;
    std::string line;
    while (std::getline(std::cin, line)) {
        int index = -1;
        try {
            index = std::stoi(line);
        } catch (const std::exception&) {
            return 2;
        }
        vivevod::pdftext::PageTextState state;
        if (!send(vivevod::pdftext::popplerPageAnswer(*document, index, fonts, &state))) {
            return 1;
        }
    }
    // Every answer is written and flushed. The application waits for this process to end before
    // it goes on, and tearing down the document and poppler's global tables takes longer than
    // the system takes to reclaim them: end at once.
    std::_Exit(0);
}
