// PDF import of a generated 120-page screenplay PDF: the whole import (opening, page text of
// every page through poppler, analysis), the page text alone and the analysis alone, per
// import and per page; pdftotext (poppler's own text extraction) on the same file as a
// reference point.
#include "PdfDocumentText.h"
#include "ScreenplayPdfFixture.h"
#include "pdfimport/PDFImporter.h"
#include "support/GeneratedScript.h"
#include "support/TimesReporter.h"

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

void BM_PdfImport(benchmark::State& state) {
    std::size_t elements = 0;
    for (auto _ : state) {
        auto result = PDFImporter::importFileFull(pdfPath(), PdfDocumentText::opener());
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

BENCHMARK(BM_PdfImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfPageText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfAnalysis)->Unit(benchmark::kMillisecond);

// Median milliseconds of a pdftotext run over the same file (a whole process), or a negative
// number when pdftotext is not installed.
double pdftotextMilliseconds() {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) {
        return -1;
    }
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(tool, {QStringLiteral("-layout"), pdfPath(), QStringLiteral("-")});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            return -1;
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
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
    bench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("BM_PdfImport");
    if (ours != reporter.times.end()) {
        std::printf("PDF import of %d pages: %.1f ms, %.2f ms a page (goal: under 500 ms)\n",
                    kPages, ours->second, ours->second / kPages);
        const double reference = pdftotextMilliseconds();
        if (reference < 0) {
            std::printf("pdftotext: not available\n");
        } else {
            std::printf(
                "pdftotext -layout on the same file (whole process): %.1f ms; the "
                "import takes %.2fx its time\n",
                reference, ours->second / reference);
        }
    }
    benchmark::Shutdown();
    return 0;
}
