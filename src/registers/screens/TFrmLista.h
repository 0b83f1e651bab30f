#pragma once

#include "printing/Relatorio.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class Database;
class Dialogs;
class QStandardItemModel;

// A maximised read-only listing ("Listagem de Produtos", "Relatório de Clientes") with
// "&Imprimir", which prints its report.
class TFrmLista : public QDialog {
    Q_OBJECT
public:
    TFrmLista(const QString& objeto, const QString& titulo, const QStringList& colunas,
              const QList<QStringList>& linhas, std::function<void()> imprime, QWidget* parent = nullptr);
    QStandardItemModel* modelo() const { return model_; }

private:
    QStandardItemModel* model_;
};

// "Relatório de Clientes": every customer in the listing, whose "&Imprimir" previews the report;
// "Não existe clientes cadastrados" when there is none.
void ListaClientes(Database& db, Dialogs& dialogs, QWidget* parent);
