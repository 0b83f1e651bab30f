# The server preparation, the connection dialog and two tills on one server.
balcora_test(test_servidor db/test_servidor.cpp support/main_gui.cpp)
target_link_libraries(test_servidor PRIVATE balcora_shell_screens balcora_sales Qt6::Widgets)

# The Debian package: built by cpack from this build's install rules into a folder of its own,
# unpacked into a throw-away root and inspected there (files, dependencies, desktop entries, the
# programs started from it).
add_test(NAME test_pacote
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/shell/pacote.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(test_pacote PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
