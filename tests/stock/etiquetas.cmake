# Labels (A4 sheets, thermal printers) and the scale.
balcora_test(test_etiquetas stock/test_etiquetas.cpp stock/test_etiquetas_saida.cpp stock/test_balanca.cpp
             support/main_gui.cpp)
target_link_libraries(test_etiquetas PRIVATE balcora_stock_screens balcora_sales_screens balanca_sim_core Qt6::Test)
