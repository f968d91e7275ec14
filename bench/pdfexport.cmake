# Whole-process PDF export of a generated 120-page Fountain script beside the afterwriting
# command-line tool (installed by scripts/bench only).
vivevod_add_bench(bench_pdfexport pdfexport/PdfExportBench.cpp)
target_link_libraries(bench_pdfexport PRIVATE VivevodPagination VivevodBenchSupport)
