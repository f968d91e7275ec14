# The editor text engine on a generated 200-page script: load, keystrokes, save conversion.
vivevod_add_bench(bench_editor editor/EditorBench.cpp)
target_link_libraries(bench_editor PRIVATE VivevodEditorView VivevodBenchSupport)
