# Hostile inputs, each in a child process of its own: time and peak memory per input megabyte.
vivevod_add_bench(bench_hostile hostile/HostileInputBench.cpp)
if(TARGET vivevod-thumbnailer AND TARGET vivevod-preview)
  target_compile_definitions(bench_hostile PRIVATE
    VIVEVOD_THUMBNAILER_EXECUTABLE="$<TARGET_FILE:vivevod-thumbnailer>"
    VIVEVOD_PREVIEW_EXECUTABLE="$<TARGET_FILE:vivevod-preview>")
  add_dependencies(bench_hostile vivevod-thumbnailer vivevod-preview)
endif()
# The save history's reading (FileVersionHistory) beside hostile versions.
if(TARGET VivevodDocuments)
  target_link_libraries(bench_hostile PRIVATE VivevodDocuments)
  target_compile_definitions(bench_hostile PRIVATE VIVEVOD_HOSTILE_HISTORY)
endif()
