/*
 * Supplies the generic name-list dialog with job roles from tab_cargos. The base class gets three
 * functions, to list, save and delete, plus its titles and labels.
 */
#include "shell/screens/TfrmCadCargos.h"

#include "db/Database.h"
#include "session/Usuarios.h"

#include <QSqlQuery>

namespace {

// The functions hold db by reference, so it must outlive the dialog. Keys travel as text and go
// back through toInt(), which turns an empty or non-numeric key into 0.
TfrmCadastroNomes::Fonte fonte(Database& db)
{
    TfrmCadastroNomes::Fonte f;
    f.lista = [&db] {
        QList<QPair<QString, QString>> out;
        QSqlQuery q = db.exec("select id_cargo, nome_cargo from tab_cargos order by nome_cargo");
        while (q.next())
            out.append({q.value(0).toString(), q.value(1).toString()});
        return out;
    };
    f.grava = [&db](const QString& chave, const QString& nome) { Cargos::Grava(db, chave.toInt(), nome); };
    f.exclui = [&db](const QString& chave) { Cargos::Exclui(db, chave.toInt()); };
    return f;
}

}  // namespace

TfrmCadCargos::TfrmCadCargos(Database& db, Dialogs& dialogs, QWidget* parent)
    : TfrmCadastroNomes(dialogs, fonte(db), {"frmCadCargos", "Cadastro de Cargos ", "Cargo", "Cargo", "&Novo Cargo", 25},
                        parent)
{
}
