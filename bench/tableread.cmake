# The table read's margin markers: rebuilding every dot of a read over a script and over one four
# times longer.
if(TARGET VivevodTableRead)
  vivevod_add_bench(bench_readmarkers tableread/ReadMarkersBench.cpp)
  target_link_libraries(bench_readmarkers PRIVATE VivevodTableRead VivevodBenchSupport)
endif()
