# The quit flush of document sync against a slow engine: how long quitting is held up when
# enqueues and the drain do not finish, or finish late, beside the 1.5 + 1.5 s bound.
if(TARGET VivevodDocSync)
  vivevod_add_bench(bench_docsync docsync/QuitFlushBench.cpp)
  target_link_libraries(bench_docsync PRIVATE VivevodDocSync VivevodBenchSupport)
endif()
