# Voices: espeak-ng's render time per line against its time-out, and trimming a clip cache of
# 10,000 clips to its byte cap.
if(TARGET VivevodVoice)
  vivevod_add_bench(bench_voice voice/VoiceBench.cpp)
  target_link_libraries(bench_voice PRIVATE VivevodVoice VivevodBenchSupport)
endif()

# Table reads: planning a feature-length script against a warm clip cache, and the speed of the
# M4A export as a multiple of real time.
if(TARGET VivevodVoice)
  vivevod_add_bench(bench_tableread voice/TableReadBench.cpp)
  target_link_libraries(bench_tableread PRIVATE VivevodVoice VivevodBenchSupport)
endif()
