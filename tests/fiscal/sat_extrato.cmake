# The SAT extract and the reader of the device's CF-e.
balcora_test(test_extrato_sat fiscal/test_extrato_sat.cpp support/main_gui.cpp)
target_link_libraries(test_extrato_sat PRIVATE balcora_fiscal_sat_extrato Qt6::Widgets)
