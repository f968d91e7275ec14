# The outbox's enqueue and load with thousands of items, beside bare flushed writes and reads of
# the same files; a pull pass of 128 pages of 500 changes from the fake service, beside the same
# pages fetched and decoded alone.
if(TARGET VivevodSync AND TARGET VivevodSyncTestSupport)
  vivevod_add_bench(bench_sync sync/SyncBench.cpp)
  target_link_libraries(bench_sync PRIVATE VivevodSync VivevodSyncTestSupport VivevodBenchSupport)
endif()
