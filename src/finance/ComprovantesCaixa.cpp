/*
 * Builds the receipts printed when a cash register is opened and closed, and puts them in the
 * print catalogue under their type names. Both receipts read one row of view_fechamento_caixa
 * through linha and lay it out with the same small helpers for dates, styles and name-value lines.
 * The catalogue entries hold functions, so the row is read when a receipt is asked for and not at
 * registration.
 */
#include "finance/ComprovantesCaixa.h"

#include "common/Errors.h"
#include "db/Database.h"
#include "printing/Formatos.h"
#include "printing/Seletor.h"

#include <QDateTime>
#include <QSqlQuery>

using namespace Impressao;

namespace ComprovantesCaixa {

namespace {

// Returns the query already standing on its row. Callers read the values straight away by column
// name; another next() would move past the row.
QSqlQuery linha(Database& db, const QString& codcontrole)
{
    QSqlQuery q = db.exec("select * from view_fechamento_caixa where codcontrole = :pCodControle",
                          {{":pCodControle", codcontrole}});
    if (!q.next())
        throw BalcoraError("Esta abertura de caixa não pode ser impressa: o computador em que foi feita não está "
                           "mais no cadastro de caixas");
    return q;
}

// A NULL becomes an empty text, so a closing receipt for a register without a closing date or time
// prints the label with a blank beside it.
QString data(const QVariant& v)
{
    return v.isNull() ? QString() : v.toDate().toString("dd/MM/yyyy");
}

QString hora(const QVariant& v)
{
    return v.isNull() ? QString() : v.toTime().toString("hh:mm:ss");
}

// The 58 mm roll gets one point less than the size asked for: a title of 10 becomes 9 and a field
// of 8 becomes 7.
Estilo estilo(Papel p, double pontos, bool negrito = false, Qt::Alignment a = Qt::AlignLeft)
{
    return Estilo{p == Papel::Bobina58 ? pontos - 1 : pontos, negrito, a};
}

// Name and value share the full width, 0.55 + 0.45 = 1. Money is right-aligned so that the amounts
// line up under each other.
void campo(Banda& b, Papel p, const QString& nome, const QString& valor, bool dinheiro = false)
{
    b.colunas({{nome, 0.55}, {valor, 0.45, dinheiro ? Qt::AlignRight : Qt::AlignLeft}}, estilo(p, 8));
}

}  // namespace

Relatorio Abertura(Database& db, const QString& codcontrole, Papel papel)
{
    QSqlQuery q = linha(db, codcontrole);
    Relatorio r(papel);
    r.titulo.texto("Comprovante de Abertura Caixa", estilo(papel, 10, true, Qt::AlignHCenter)).linha();
    campo(r.cabecalhoPagina, papel, "Data Abertura", data(q.value("data_abertura")));
    campo(r.cabecalhoPagina, papel, "Hora Abertura", hora(q.value("hora_abertura")));
    campo(r.cabecalhoPagina, papel, "Usuário", q.value("nome_usuario").toString());
    // The column name is spelled this way in the view; correcting it here alone would make the
    // lookup fail.
    campo(r.cabecalhoPagina, papel, "Computador", q.value("nome_conputador").toString());
    r.cabecalhoPagina.linha(true);
    campo(r.detalhe, papel, "Saldo Inicial", Formatos::dinheiro(q.value("saldo_inicial")), true);
    r.sumario.linha();
    return r;
}

Relatorio Fechamento(Database& db, const QString& codcontrole, Papel papel)
{
    QSqlQuery q = linha(db, codcontrole);
    Relatorio r(papel);
    r.titulo.texto("Comprovante de Fechamento Caixa", estilo(papel, 10, true, Qt::AlignHCenter)).linha();
    campo(r.cabecalhoPagina, papel, "Data Abertura", data(q.value("data_abertura")));
    campo(r.cabecalhoPagina, papel, "Hora Abertura", hora(q.value("hora_abertura")));
    campo(r.cabecalhoPagina, papel, "Data Fechamento", data(q.value("data_fechamento")));
    campo(r.cabecalhoPagina, papel, "Hora Fechamento", hora(q.value("hora_fechamento")));
    campo(r.cabecalhoPagina, papel, "Usuário", q.value("nome_usuario").toString());
    campo(r.cabecalhoPagina, papel, "Computador", q.value("nome_conputador").toString());
    r.cabecalhoPagina.linha(true);
    // Pairs of printed label and view column, printed in the order given here.
    const QList<QPair<const char*, const char*>> valores = {
        {"Saldo Inicial", "saldo_inicial"}, {"Pg em Dinheiro", "dinheiro"}, {"Pg Cartão Credito", "credito"},
        {"Pg Cartão Debito", "debito"},     {"Pg Cheque", "cheque"},        {"Saldo Total", "saldo_total"},
        {"Sangria", "sangria"},             {"Suprimento", "suprimento_caixa"}, {"Pg PIX", "pix"},
    };
    for (const auto& [nome, coluna] : valores)
        campo(r.detalhe, papel, QString::fromUtf8(nome), Formatos::dinheiro(q.value(coluna)), true);
    r.sumario.linha();
    return r;
}

void Registra(Catalogo& catalogo, Database& db)
{
    // The registered functions keep this address and use it at each print, so the database object
    // has to outlive the catalogue's entries. The paper is copied into each function because p
    // ends with its turn of the loop.
    Database* d = &db;
    for (const Formato f : {Formato::Cupom80, Formato::Cupom58}) {
        const Papel p = papelDe(f);
        for (const char* tipo : {"ABERTURA CAIXA", "ABERTURA CAIXA MENU"})
            catalogo.registra(tipo, f, [d, p](const QString& chave) { return Abertura(*d, chave, p); });
        for (const char* tipo : {"FECHAMENTO CAIXA", "FECHAMENTO CAIXA MENU", "REIMPRESSÃO FECHAMENTO CAIXA"})
            catalogo.registra(QString::fromUtf8(tipo), f, [d, p](const QString& chave) { return Fechamento(*d, chave, p); });
    }
}

}  // namespace ComprovantesCaixa
