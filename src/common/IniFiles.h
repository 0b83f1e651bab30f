#pragma once

#include "common/IniFile.h"

// The program's ini files and where each lives: some in the installation folder, the others in
// the process's current folder (normally the installation folder too, as the launcher starts the
// program there; started from elsewhere, the program reads and writes another set of them).
namespace IniFiles {

// Installation folder.
IniFile rede();           // [servidor] server, user, senha, porta, banco (the backup tool)
IniFile configXML();      // [Configuracao] Email
IniFile opcaoDesconto();  // [Desconto] opcao

// Current folder.
IniFile acessoSistema();  // [Login] Usuario
IniFile versaoLocal();    // [VersaoLocal] Numero; [Verificação] Verificado
IniFile contador();       // [contador] cnpj
IniFile impressao();      // [escolherimpressora] escolherimpressora; [impressao] impressao
IniFile balanca();        // [balanca] modelo, porta
IniFile etiquetas();      // [etiquetas] porta, tipoetiqueta

// Beside the executable.
IniFile versaoFTP();      // [VersaoFTP] Numero

}  // namespace IniFiles
