#pragma once

#include "common/Dialogs.h"
#include "common/Errors.h"

#include <exception>

// What runs behind a button, a key or a menu item: a failure becomes a message the person can
// read, and never leaves the Qt event handler (Qt cannot carry an exception through its event
// loop; the program would end). Whatever the failed operation was doing was rolled back by its
// transaction.
namespace Guarda {

// The text shown for a failure that is not one of ours.
QString textoInesperado(const char* detalhe);

template <typename F>
bool executa(Dialogs& dialogs, F&& f)
{
    try {
        f();
        return true;
    } catch (const BalcoraError& e) {
        dialogs.error(e.text());
    } catch (const std::exception& e) {
        dialogs.error(textoInesperado(e.what()));
    } catch (...) {
        dialogs.error(textoInesperado(nullptr));
    }
    return false;
}

}  // namespace Guarda

