# The teleprompter's refresh over a feature-length script at the largest text size.
if(TARGET VivevodPrompter)
  vivevod_add_bench(bench_prompterrefresh prompter/PrompterRefreshBench.cpp)
  target_link_libraries(bench_prompterrefresh PRIVATE VivevodPrompter VivevodBenchSupport)
endif()
