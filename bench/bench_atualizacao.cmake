# The software update: verifying a 50 MB package, and a whole update from a local HTTPS server.
# It publishes through the update tests' helpers (a local server, a temporary installed program).
if(TARGET balcora_teste_atualizacao)
  add_executable(bench_atualizacao bench_atualizacao.cpp)
  target_link_libraries(bench_atualizacao PRIVATE balcora_teste_atualizacao benchmark::benchmark)
endif()
