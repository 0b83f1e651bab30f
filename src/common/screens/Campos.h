#pragma once

class QLineEdit;
class QWidget;

// Small behaviours shared by the data-entry screens.
namespace Campos {

// Whatever is typed appears in upper case.
void maiusculas(QLineEdit* edit);
// Enter in a field of `screen` moves the focus to the next field.
void enterAvanca(QWidget* screen);

}  // namespace Campos
