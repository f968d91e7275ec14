# Whole-process PDF export of a generated 120-page Fountain script beside the afterwriting
# command-line tool (installed by scripts/bench only), and the floors of both: a bare Qt GUI
# process and an empty node process.
vivevod_add_bench(bench_pdfexport pdfexport/PdfExportBench.cpp)
target_link_libraries(bench_pdfexport PRIVATE VivevodPagination VivevodBenchSupport)
target_compile_definitions(bench_pdfexport PRIVATE
  VIVEVOD_QT_GUI_FLOOR_EXECUTABLE="$<TARGET_FILE:bench_qtgui_floor>")
add_dependencies(bench_pdfexport bench_qtgui_floor)
