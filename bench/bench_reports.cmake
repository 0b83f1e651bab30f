# The sales listing and the reports over a year of sales.
add_executable(bench_reports bench_reports.cpp)
target_link_libraries(bench_reports PRIVATE balcora_db_fixture balcora_reports_screens balcora_sales benchmark::benchmark)
