# Labels and the scale.
add_executable(bench_etiquetas bench_etiquetas.cpp)
target_link_libraries(bench_etiquetas PRIVATE balcora_db_fixture balcora_stock balanca_sim_core benchmark::benchmark)
