/*
 * Lays out the printed budget and offers it to the print chooser. The rows of view_geral_orcamento
 * carry one item each with the header columns repeated, so a single query feeds the whole page:
 * its first row fills the title band, a walk over the rows fills the items, and its last row gives
 * the total. A4 gets a logo, the issuer's address, a customer block and a ruled table, while the
 * two rolls share a shorter layout with their own column widths. Registra ties each format to a
 * callback that builds the report when it is asked for.
 */
#include "budgets/ComprovantesOrcamento.h"

#include "budgets/Orcamento.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "printing/Formatos.h"
#include "printing/Seletor.h"

#include <QDateTime>
#include <QFile>
#include <QSqlQuery>

using namespace Impressao;

namespace ComprovantesOrcamento {

namespace {

// The image stored in the issuer's row is tried first, and the file path beside it serves when the
// column is empty or does not decode. A null image comes back when neither works, and the caller
// then leaves the logo out.
QImage logotipo(Database& db)
{
    QSqlQuery q = db.exec("SELECT logotipo, caminhologotipo FROM tab_emitente LIMIT 1");
    if (!q.next())
        return {};
    QImage img = QImage::fromData(q.value(0).toByteArray());
    if (img.isNull() && !q.value(1).toString().trimmed().isEmpty())
        img.load(q.value(1).toString().trimmed());
    return img;
}

}  // namespace

// The title band is filled first, then the items, then the summary. The cursor q moves through
// these steps and its position matters in each, so a block that reads q cannot be moved without
// checking which row it would see.
Relatorio Comprovante(Database& db, int numero, Papel papel, bool assinatura)
{
    QSqlQuery q = db.exec("select * from view_geral_orcamento where numero = :pNumero order by numero_nota_id",
                          {{":pNumero", numero}});
    // This call also places q on the first item, which the title reads. The item loops below are
    // therefore do/while: a plain while (q.next()) would skip that item.
    if (!q.next())
        throw BalcoraError("Não existe orçamento para ser impresso");
    const QString obs = db.scalar("SELECT obs FROM tab_orcamento WHERE numero = :n", {{":n", numero}}).toString().trimmed();
    const QString emitido = "Emitido em " + QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss");

    Relatorio r(papel);
    const bool a4 = papel == Papel::A4;
    const auto centro = [&](double pt, bool n = false) { return estiloDoPapel(papel, pt, n, Qt::AlignHCenter); };

    if (a4) {
        const QImage logo = logotipo(db);
        if (!logo.isNull())
            r.titulo.imagem(logo, 40);
        r.titulo.texto(q.value("nome").toString(), centro(11, true));
        r.titulo.texto("CNPJ: " + Formatos::cnpj(q.value("cnpj_cpf").toString()) + "    Telefone: " + q.value("telefone").toString(),
                       centro(8));
        QSqlQuery e = db.exec("SELECT Endereco, numero_emit, bairro, nome_cidade, nome_uf FROM tab_emitente LIMIT 1");
        // Blank parts are dropped before joining, so a missing district leaves no doubled comma in
        // the address line.
        if (e.next()) {
            QStringList partes;
            for (int i = 0; i < 5; ++i)
                if (!e.value(i).toString().trimmed().isEmpty())
                    partes << e.value(i).toString().trimmed();
            if (!partes.isEmpty())
                r.titulo.texto(partes.join(", "), centro(8));
        }
        r.titulo.linha();
        r.titulo.texto("Nº Orçamento: " + QString::number(numero) + "    Data: " + q.value("emissao").toDate().toString("dd/MM/yyyy"),
                       estiloDoPapel(papel, 9, true));
        // The customer's block, from the register.
        r.titulo.texto("Dados do Cliente", estiloDoPapel(papel, 9, true));
        QSqlQuery c = db.exec("select * from tab_clientes where codigo_cli = :pCli", {{":pCli", q.value("codigo_cliente")}});
        // A budget may have no customer code, or one that is no longer in the register. In both
        // cases achado is false, the name comes from the budget itself and the other fields print
        // empty.
        const bool achado = !q.value("codigo_cliente").isNull() && c.next();
        const auto campo = [&](const char* coluna) { return achado ? c.value(coluna).toString() : QString(); };
        r.titulo.texto("Nome: " + (achado ? campo("nome_cli") : q.value("nome_cliente").toString()), estiloDoPapel(papel, 8));
        r.titulo.texto("Endereço: " + campo("Endereco_cli") + "    Nº: " + campo("numero_cli") + "    Bairro: " + campo("bairro_cli"),
                       estiloDoPapel(papel, 8));
        r.titulo.texto("Telefone: " + campo("tel_cli") + "    CNPJ/CPF: " + campo("cnpj_cpf_cli"), estiloDoPapel(papel, 8));
        r.titulo.linha();
    } else {
        r.titulo.texto(q.value("nome").toString(), centro(9, true));
        r.titulo.texto("CNPJ " + q.value("cnpj_cpf").toString(), centro(8));
        r.titulo.texto("Nº Orçamento " + QString::number(numero), centro(9, true));
        r.titulo.texto("Cliente " + q.value("nome_cliente").toString(), estiloDoPapel(papel, 8));
        r.titulo.linha();
    }

    const QString qtdTexto = QStringLiteral("qtd");
    // Reads whichever row q is on when it is called, so it must be called inside the item loops. A
    // NULL quantity prints as zero.
    const auto quantidade = [&] {
        return Formatos::quantidade(q.value(qtdTexto).isNull() ? QStringLiteral("0") : q.value(qtdTexto).toString());
    };
    if (a4) {
        // A ruled table: on a long budget it goes on to the next page with its headings.
        Tabela t;
        t.colunas = {{"DESCRIÇAO", 0.52}, {"VL UN", 0.16, Qt::AlignRight}, {"QTD", 0.14, Qt::AlignRight},
                     {"SUB TOTAL", 0.18, Qt::AlignRight}};
        t.estilo = estiloDoPapel(papel, 7);
        t.estiloTitulo = estiloDoPapel(papel, 7, true);
        do {
            t.linhas << QStringList{q.value("descricao_produto").toString(), Formatos::dinheiro(q.value("valor_un")),
                                    quantidade(), Formatos::dinheiro(q.value("valor_total"))};
        } while (q.next());
        r.detalhe.tabela(t);
    } else {
        // Shares of the paper width, each set adding up to 1 (0.36 + 0.20 + 0.16 + 0.28 on the 58
        // mm roll). The headings and the items use the same list, which keeps them aligned; the
        // narrower roll gives up description width for the figures.
        const QList<double> larg = papel == Papel::Bobina58 ? QList<double>{0.36, 0.20, 0.16, 0.28}
                                                            : QList<double>{0.46, 0.18, 0.14, 0.22};
        r.titulo.colunas({{"DESCRIÇAO", larg[0]},
                          {"VL UN", larg[1], Qt::AlignRight},
                          {"QTD", larg[2], Qt::AlignRight},
                          {"SUB TOTAL", larg[3], Qt::AlignRight}},
                         estiloDoPapel(papel, 7, true));
        do {
            r.detalhe.colunas({{q.value("descricao_produto").toString(), larg[0]},
                               {Formatos::dinheiro(q.value("valor_un")), larg[1], Qt::AlignRight},
                               {quantidade(), larg[2], Qt::AlignRight},
                               {Formatos::dinheiro(q.value("valor_total")), larg[3], Qt::AlignRight}},
                              estiloDoPapel(papel, 7));
        } while (q.next());
    }
    // The loop above ended past the last row, where no value can be read. Stepping back makes
    // valor_total_nota available for the summary.
    q.previous();

    Banda& s = r.sumario;
    s.linha();
    s.colunas({{"Total ", 0.6}, {Formatos::dinheiro(q.value("valor_total_nota")), 0.4, Qt::AlignRight}}, estiloDoPapel(papel, 9, true));
    s.linha();
    s.texto(a4 ? "Comprovante de Orçamento" : "Comprovante de Orçamemto", centro(8, true));
    s.texto(emitido, a4 ? estiloDoPapel(papel, 8) : centro(8));
    if (!obs.isEmpty())
        s.texto(obs, estiloDoPapel(papel, 8));
    // The setting has no effect on the rolls; the signature line needs both A4 and assinatura.
    if (a4 && assinatura) {
        s.espaco(14);
        s.texto("________________________________________________", centro(9));
        s.texto("Assinatura do Cliente", centro(8));
    }
    return r;
}

void Registra(Catalogo& catalogo, Database& db)
{
    // The callbacks run after this function has returned, so they hold the database's address and
    // their own copy of the paper. The database must outlive the catalogue's use of them.
    Database* d = &db;
    for (const Formato f : {Formato::Cupom80, Formato::A4, Formato::Cupom58}) {
        const Papel p = papelDe(f);
        // A key that is not a number becomes 0 through toInt and goes to Comprovante like any
        // other number. The signature setting is read within the callback, at each print.
        catalogo.registra("ORÇAMENTO", f, [d, p](const QString& numero) {
            return Comprovante(*d, numero.toInt(), p, Orcamento::assinaturaNaImpressao());
        });
    }
}

}  // namespace ComprovantesOrcamento
