# The typing path's telemetry: a keystroke into the writing-session state machine and a sample into
# the performance aggregator, each beside a bare lock and append measured in the same run.
vivevod_add_bench(bench_telemetry telemetry/TelemetryBench.cpp)
target_link_libraries(bench_telemetry PRIVATE VivevodTelemetry VivevodBenchSupport)
