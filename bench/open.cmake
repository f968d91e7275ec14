# Opening a script: `vivevod FILE` timed as a whole process to the first painted page and to the
# window ready for typing, on a generated 200-page project and a 113-page Fountain script.
if(TARGET vivevod)
  vivevod_add_bench(bench_open open/OpenBench.cpp)
  target_link_libraries(bench_open PRIVATE VivevodBenchSupport)
  target_compile_definitions(bench_open PRIVATE VIVEVOD_EXECUTABLE="$<TARGET_FILE:vivevod>")
  add_dependencies(bench_open vivevod)
endif()
