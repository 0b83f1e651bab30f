#pragma once

class QLineEdit;
class QWidget;

// Small behaviours shared by the data-entry screens.
namespace Campos {

// Whatever is typed appears in upper case.
void maiusculas(QLineEdit* edit);
// Enter in a field of `screen` moves the focus to the next field; in `ultimo` (the last field)
// it is left to the field's own returnPressed.
void enterAvanca(QWidget* screen, QLineEdit* ultimo = nullptr);

}  // namespace Campos
