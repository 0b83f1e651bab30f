# The SAT extract (80 and 58 mm roll) and the reader of the device's signed CF-e.
add_library(balcora_fiscal_sat_extrato STATIC
  sat/CFeLido.h sat/CFeLido.cpp
  sat/Extrato.h sat/Extrato.cpp
  sat/ImpressaoExtrato.h sat/ImpressaoExtrato.cpp
)
target_link_libraries(balcora_fiscal_sat_extrato PUBLIC balcora_fiscal_danfe balcora_fiscal_config balcora_printing
                      balcora_db)
