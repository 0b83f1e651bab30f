# Budgets.
add_executable(bench_budgets bench_budgets.cpp)
target_link_libraries(bench_budgets PRIVATE balcora_db_fixture balcora_budgets benchmark::benchmark)
