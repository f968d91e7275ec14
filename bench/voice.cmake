# Voices: espeak-ng's render time per line against its time-out, and trimming a clip cache of
# 10,000 clips to its byte cap.
if(TARGET VivevodVoice)
  vivevod_add_bench(bench_voice voice/VoiceBench.cpp)
  target_link_libraries(bench_voice PRIVATE VivevodVoice VivevodBenchSupport)
endif()
