// PDF import of a generated 120-page screenplay PDF: the whole import (opening, page text of
// every page through poppler, analysis) with pages read on several threads and on one, the page
// text alone and the analysis alone, per import and per page. Then alternating rounds of the
// import (several threads, one thread) and pdftotext (poppler's own text extraction, a whole
// process) on the same file: the median and p99 of each and the ratios (goal: the import under
// 150 ms).
#include "ScreenplayPdfFixture.h"
#include "pdfimport/PDFImporter.h"
#include "platform/PdfDocumentText.h"
#include "support/GeneratedScript.h"
#include "support/RoundTimes.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace vivevod;

namespace {

constexpr int kPages = 120;

QString& pdfPath() {
    static QString path;
    return path;
}

// The pages of a document read once, served again from memory.
class CachedDocument final : public PdfDocumentSource {
  public:
    explicit CachedDocument(const PdfDocumentSource& source)
        : m_pages(std::make_shared<std::vector<std::unique_ptr<PdfPageSource>>>()) {
        for (int i = 0; i < source.pageCount(); ++i) {
            m_pages->push_back(source.page(i));
        }
    }
    int pageCount() const override { return int(m_pages->size()); }
    std::unique_ptr<PdfPageSource> page(int index) const override {
        return std::make_unique<PageView>(*(*m_pages)[std::size_t(index)]);
    }

  private:
    // A page that forwards to a cached one.
    class PageView final : public PdfPageSource {
      public:
        explicit PageView(const PdfPageSource& page) : m_page(page) {}
        QString string() const override { return m_page.string(); }
        qsizetype characterCount() const override { return m_page.characterCount(); }
        PdfRect mediaBox() const override { return m_page.mediaBox(); }
        PdfRect characterBounds(qsizetype index) const override {
            return m_page.characterBounds(index);
        }
        std::optional<PdfRect> selectionBounds(qsizetype start, qsizetype end) const override {
            return m_page.selectionBounds(start, end);
        }
        std::optional<PdfAttributedText> attributedText() const override {
            return m_page.attributedText();
        }

      private:
        const PdfPageSource& m_page;
    };

    std::shared_ptr<std::vector<std::unique_ptr<PdfPageSource>>> m_pages;
};

// The import as the application runs it: the import chooses its extraction threads.
constexpr int kChosenThreads = 0;

void BM_PdfImport(benchmark::State& state) {
    std::size_t elements = 0;
    for (auto _ : state) {
        auto result = PDFImporter::importFileFull(pdfPath(), PdfDocumentText::opener(), {}, {},
                                                  int(state.range(0)));
        if (!result) {
            state.SkipWithError("import failed");
            return;
        }
        elements = result->elements.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["elements"] = double(elements);
    state.counters["per_page"] = benchmark::Counter(
        kPages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PdfPageText(benchmark::State& state) {
    for (auto _ : state) {
        const std::unique_ptr<PdfDocumentSource> document = PdfDocumentText::open(pdfPath());
        for (int i = 0; i < document->pageCount(); ++i) {
            auto page = document->page(i);
            benchmark::DoNotOptimize(page);
        }
    }
    state.counters["per_page"] = benchmark::Counter(
        kPages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PdfAnalysis(benchmark::State& state) {
    const std::unique_ptr<PdfDocumentSource> document = PdfDocumentText::open(pdfPath());
    const auto cached = std::make_shared<CachedDocument>(*document);
    const PdfDocumentOpener opener = [cached](const QString&) {
        return std::unique_ptr<PdfDocumentSource>(new CachedDocument(*cached));
    };
    for (auto _ : state) {
        auto result = PDFImporter::importFileFull(pdfPath(), opener);
        benchmark::DoNotOptimize(result);
    }
    state.counters["per_page"] = benchmark::Counter(
        kPages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_PdfImport)->Arg(kChosenThreads)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfPageText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfAnalysis)->Unit(benchmark::kMillisecond);

// Milliseconds of one pdftotext run over the same file (a whole process), or a negative number
// when pdftotext is not installed or fails.
double pdftotextMilliseconds(const QString& tool) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(tool, {QStringLiteral("-layout"), pdfPath(), QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// Milliseconds of one whole import, or a negative number when it fails.
double importMilliseconds(int threads) {
    QElapsedTimer timer;
    timer.start();
    const auto result =
        PDFImporter::importFileFull(pdfPath(), PdfDocumentText::opener(), {}, {}, threads);
    return result ? double(timer.nsecsElapsed()) / 1e6 : -1;
}

// Alternating rounds of the import on several threads, on one thread and pdftotext, so that
// the machine's load weighs on all three alike.
int compareWithPdftotext() {
    constexpr int kRounds = 15;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    std::vector<double> threaded;
    std::vector<double> single;
    std::vector<double> peer;
    for (int round = 0; round < kRounds; ++round) {
        threaded.push_back(importMilliseconds(kChosenThreads));
        single.push_back(importMilliseconds(1));
        if (!tool.isEmpty()) {
            peer.push_back(pdftotextMilliseconds(tool));
        }
        if (threaded.back() < 0 || single.back() < 0) {
            std::printf("the import failed\n");
            return 1;
        }
    }
    const bench::RoundTimes ours = bench::roundTimes(threaded);
    const bench::RoundTimes one = bench::roundTimes(single);
    std::printf("%d alternating rounds, %d pages (extraction threads chosen: %d)\n", kRounds,
                kPages, PDFImporter::extractionThreads(kChosenThreads, kPages));
    std::printf(
        "  import, threads chosen: median %7.1f ms, p99 %7.1f ms, %.2f ms a page "
        "(goal: under 150 ms)\n",
        ours.median, ours.p99, ours.median / kPages);
    std::printf(
        "  import, one thread:     median %7.1f ms, p99 %7.1f ms (%.2fx the threaded "
        "median)\n",
        one.median, one.p99, one.median / ours.median);
    if (tool.isEmpty() || std::any_of(peer.begin(), peer.end(), [](double t) { return t < 0; })) {
        std::printf("  pdftotext: not available (poppler-utils)\n");
        return 0;
    }
    const bench::RoundTimes theirs = bench::roundTimes(peer);
    std::printf("  pdftotext -layout (whole process): median %7.1f ms, p99 %7.1f ms\n",
                theirs.median, theirs.p99);
    std::printf("  ratio: the threaded import takes %.2fx pdftotext's median time (p99 %.2fx)\n",
                ours.median / theirs.median, ours.p99 / theirs.p99);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    pdfPath() = dir.filePath(QStringLiteral("generated.pdf"));
    const std::vector<ScriptElement> script = bench::generatedScript(kPages + 20).script.elements;
    test::ScreenplayPdfOptions options;
    options.maximumPages = kPages;
    const int pages = test::writeScreenplayPdf(pdfPath(), script, options);
    if (pages != kPages) {
        std::fprintf(stderr, "the generated PDF has %d pages, not %d\n", pages, kPages);
        return 1;
    }
    std::printf("generated PDF: %d pages, %.2f MB\n", pages,
                double(QFileInfo(pdfPath()).size()) / 1e6);
    benchmark::RunSpecifiedBenchmarks();
    const int status = compareWithPdftotext();
    benchmark::Shutdown();
    return status;
}
