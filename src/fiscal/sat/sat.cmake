# This computer's SAT: the maker's library, the session numbers, the sale and cancellation XML,
# and the states where issuing has ended (no widgets).
add_library(balcora_fiscal_sat STATIC
  sat/Biblioteca.h sat/Biblioteca.cpp
  sat/Resposta.h sat/Resposta.cpp
  sat/Dispositivo.h sat/Dispositivo.cpp
  sat/CFeVenda.h sat/CFeVenda.cpp
  sat/Encerramento.h sat/Encerramento.cpp
)
target_link_libraries(balcora_fiscal_sat PUBLIC balcora_fiscal_nfe balcora_db balcora_common ${CMAKE_DL_LIBS})
install(FILES ${PROJECT_SOURCE_DIR}/data/sat-uf.csv DESTINATION share/balcora)
