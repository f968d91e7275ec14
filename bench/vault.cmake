# The document envelope: sealing and opening from 1 KiB to 10 MiB against a bare AES-256-GCM of
# the same buffer.
if(TARGET VivevodVault)
  vivevod_add_bench(bench_vault vault/VaultBench.cpp)
  target_link_libraries(bench_vault PRIVATE VivevodVault VivevodBenchSupport OpenSSL::Crypto)
endif()
