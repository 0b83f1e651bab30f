# The SAT road through the device double, loaded with dlopen as a maker's library would be.
balcora_test(test_sat fiscal/test_sat.cpp support/main_gui.cpp)
target_link_libraries(test_sat PRIVATE balcora_app Qt6::Test)
target_compile_definitions(test_sat PRIVATE BALCORA_SAT_SIM="$<TARGET_FILE:satsim>")
add_dependencies(test_sat satsim)
