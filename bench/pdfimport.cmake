# PDF import of a generated 120-page screenplay PDF, printed in process with the test fixture
# writer: the whole import, poppler's page text alone and the analysis alone, with pdftotext on
# the same file as a reference point.
if(TARGET VivevodPlatform AND TARGET VivevodRenderKit)
  vivevod_add_bench(bench_pdfimport pdfimport/PdfImportBench.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/ScreenplayPdfFixture.cpp)
  target_include_directories(bench_pdfimport PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform)
  target_link_libraries(bench_pdfimport PRIVATE VivevodBenchSupport VivevodPlatform
    VivevodRenderKit)
endif()
