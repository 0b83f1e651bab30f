#pragma once

#include <QList>
#include <QString>

// The main window's menu bar and left buttons as data: captions, keys, the permission flag that
// enables each, in menu order. Screens register what each command does (TfrmMenu::registra);
// a command nobody registered stays disabled.
namespace Comandos {

struct Comando {
    const char* nome;       // objectName of the menu item
    const char* menu;       // parent menus joined by "/" ("Cadastros/Clientes"); empty: the menu bar
    const char* titulo;     // caption
    const char* atalho;     // key ("F2", "Alt+F1", "Ctrl+S"); empty: none
    const char* permissao;  // flag of tab_usuario that enables it; empty: none
};

struct Menu {
    const char* caminho;    // "Cadastros", "Cadastros/Clientes"
    const char* nome;       // objectName
    const char* permissao;  // flag that enables the whole menu; empty: none
};

struct Botao {
    const char* nome;       // objectName
    const char* titulo;
    const char* permissao;  // empty: none
    const char* comando;    // the menu command it runs, empty when its own
};

const QList<Menu>& menus();
const QList<Comando>& comandos();
const QList<Botao>& botoes();
const Comando* comando(const QString& nome);

// The key that runs both "Suprimento" and "Sair" belongs to the first in menu order.
inline constexpr const char* kAtalhoSomenteExibido = "mnuSair";

}  // namespace Comandos
