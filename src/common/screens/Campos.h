#pragma once

#include <QStringList>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

// Small behaviours shared by the data-entry screens.
namespace Campos {

enum Opcao { Maiusculas = 1, Senha = 2 };
// A text field named `nome` (its objectName), at most `tamanho` characters (0: no limit).
QLineEdit* texto(QWidget* parent, const char* nome, int tamanho = 0, int opcoes = 0);

// Whatever is typed appears in upper case.
void maiusculas(QLineEdit* edit);
// Enter in a field of `screen` moves the focus to the next field; in `ultimo` (the last field)
// it is left to the field's own returnPressed.
void enterAvanca(QWidget* screen, QLineEdit* ultimo = nullptr);
// A button named `nome` that Enter in a field never presses (no auto-default).
QPushButton* botao(QWidget* parent, const char* nome, const QString& texto);
// A text field that shows a value and is never typed in (read-only).
QLineEdit* mostrador(QWidget* parent, const char* nome);
// A read-only grid of whole rows, one selected at a time; column `larga` takes the spare width,
// the others fit their contents.
QTableWidget* grade(QWidget* parent, const char* nome, const QStringList& titulos, int larga);
// A cell of such a grid; numbers to the right.
QTableWidgetItem* celula(const QString& texto, bool numero = false);

}  // namespace Campos
