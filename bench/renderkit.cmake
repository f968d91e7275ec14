# Preview and thumbnail rendering of a generated 120-page project file: the two file-manager
# executables timed as whole processes, beside a bare Qt GUI process that draws one line, and the
# renderer in process.
if(TARGET vivevod-thumbnailer AND TARGET vivevod-preview AND TARGET VivevodRenderKit)
  vivevod_add_bench(bench_renderkit renderkit/RenderBench.cpp)
  target_link_libraries(bench_renderkit PRIVATE VivevodBenchSupport VivevodRenderKit)
  target_compile_definitions(bench_renderkit PRIVATE
    VIVEVOD_THUMBNAILER_EXECUTABLE="$<TARGET_FILE:vivevod-thumbnailer>"
    VIVEVOD_PREVIEW_EXECUTABLE="$<TARGET_FILE:vivevod-preview>"
    VIVEVOD_QT_GUI_FLOOR_EXECUTABLE="$<TARGET_FILE:bench_qtgui_floor>")
  add_dependencies(bench_renderkit vivevod-thumbnailer vivevod-preview bench_qtgui_floor)
endif()
