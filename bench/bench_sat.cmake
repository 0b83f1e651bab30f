# The CF-e of a 50-item sale through the SAT double.
add_executable(bench_sat bench_sat.cpp)
target_link_libraries(bench_sat PRIVATE balcora_db_fixture balcora_sales benchmark::benchmark)
target_compile_definitions(bench_sat PRIVATE BALCORA_SAT_SIM="$<TARGET_FILE:satsim>")
add_dependencies(bench_sat satsim)
