# Find over the generated 200-page script: our matcher and the window's whole search against a
# plain QString / QRegularExpression loop over the same text.
if(TARGET VivevodFind)
  vivevod_add_bench(bench_find find/FindBench.cpp)
  target_link_libraries(bench_find PRIVATE VivevodFind VivevodBenchSupport)
endif()
