# The navigators on a generated 200-page script: the outline refresh after an edit.
vivevod_add_bench(bench_outline outline/OutlineBench.cpp)
target_link_libraries(bench_outline PRIVATE VivevodOutline VivevodBenchSupport)
