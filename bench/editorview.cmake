# The editor view on a generated 200-page script: keystroke to painted frame in the real widget.
vivevod_add_bench(bench_editorview editorview/EditorViewBench.cpp)
target_link_libraries(bench_editorview PRIVATE VivevodEditorChrome VivevodPagination
                      VivevodBenchSupport)
