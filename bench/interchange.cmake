vivevod_add_bench(bench_interchange interchange/InterchangeBench.cpp)
target_link_libraries(bench_interchange PRIVATE VivevodBenchSupport)
target_compile_definitions(bench_interchange PRIVATE
  VIVEVOD_FOUNTAIN_JS_TIMER="${CMAKE_CURRENT_SOURCE_DIR}/interchange/fountain-js-timer.mjs")
