# The sales listing and the reports.
balcora_test(test_relatorios reports/test_listagem.cpp reports/test_relatorios.cpp reports/test_tela_listagem.cpp
             support/main_gui.cpp)
target_link_libraries(test_relatorios PRIVATE balcora_reports_screens balcora_sales Qt6::Test)

# The same from the main window's menu.
balcora_test(test_menu_relatorios reports/test_menu_relatorios.cpp support/main_gui.cpp)
target_link_libraries(test_menu_relatorios PRIVATE balcora_app)
