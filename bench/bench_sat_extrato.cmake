# The SAT extract to PDF.
add_executable(bench_sat_extrato bench_sat_extrato.cpp)
target_link_libraries(bench_sat_extrato PRIVATE balcora_fiscal_sat_extrato benchmark::benchmark Qt6::Gui)
