# The software update.
pkg_check_modules(TESTE_ATUALIZACAO_LIBZIP REQUIRED IMPORTED_TARGET libzip)
add_library(balcora_teste_atualizacao STATIC maintenance/PublicacaoTeste.h maintenance/PublicacaoTeste.cpp
  maintenance/ServidorPublicacao.h maintenance/ServidorPublicacao.cpp)
target_link_libraries(balcora_teste_atualizacao PUBLIC balcora_test_support balcora_empacotador
                      PRIVATE PkgConfig::TESTE_ATUALIZACAO_LIBZIP)

balcora_test(test_atualizacao maintenance/test_atualizacao.cpp support/main_core.cpp)
target_link_libraries(test_atualizacao PRIVATE balcora_teste_atualizacao)

balcora_test(test_tela_atualizacao maintenance/test_tela_atualizacao.cpp support/main_gui.cpp)
target_link_libraries(test_tela_atualizacao PRIVATE balcora_teste_atualizacao balcora_app Qt6::Test)
