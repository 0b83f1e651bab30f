/*
 * Turns a document type and format into a Relatorio through the generators registered in the
 * Catalogo, then sends it to a printer, a print dialog or a PDF. Each computer's printer and
 * format come from its tab_tipo_impressao row, keyed by nome_pc, while the switch for asking which
 * printer to use sits in an ini file. Imprimir reads the row and the switch again whenever it
 * needs them, so a changed setting reaches the next print without a new Seletor. A generator must
 * be registered before its type and format are printed.
 */
#include "printing/Seletor.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/IniFiles.h"
#include "common/Paths.h"
#include "db/Database.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QSqlQuery>

namespace Impressao {

// Cupom80 shares the final return, so a value outside the enum also gets 80 mm paper.
Papel papelDe(Formato f)
{
    switch (f) {
    case Formato::A4: return Papel::A4;
    case Formato::Cupom58: return Papel::Bobina58;
    case Formato::Cupom80: break;
    }
    return Papel::Bobina80;
}

void Catalogo::registra(const QString& tipo, Formato formato, Gerador gerador)
{
    // gerador() builds the same key from the enum's number, so the two expressions must change
    // together.
    geradores_.insert(tipo + "|" + QString::number(static_cast<int>(formato)), std::move(gerador));
}

// The pointer refers to the entry inside the container, so use it before anything more is
// registered.
const Catalogo::Gerador* Catalogo::gerador(const QString& tipo, Formato formato) const
{
    const auto it = geradores_.constFind(tipo + "|" + QString::number(static_cast<int>(formato)));
    return it == geradores_.constEnd() ? nullptr : &it.value();
}

namespace TipoImpressao {

Linha Carrega(Database& db, const QString& nomePc)
{
    Linha l;
    QSqlQuery q = db.exec("select * from tab_tipo_impressao\nwhere nome_pc = :pNomePc", {{":pNomePc", nomePc}});
    if (!q.next())
        return l;
    l.existe = true;
    l.impressora = q.value("impressora_padrao").toString();
    // A column counts only when it holds its own exact text, and the first match wins: "58mm" and
    // "80mm" both filled give "58mm".
    if (q.value("impressao_58").toString() == QLatin1String("58mm"))
        l.formato = "58mm";
    else if (q.value("impressao_80").toString() == QLatin1String("80mm"))
        l.formato = "80mm";
    else if (q.value("impressao_A4").toString() == QLatin1String("A4"))
        l.formato = "A4";
    return l;
}

// Writes as well as reads: it stores the given printer over the saved one, creating the row if
// needed, and returns the format saved earlier, empty for a new row.
QString FormShow(Database& db, const QString& nomePc, const QString& impressoraPadrao)
{
    const Linha l = Carrega(db, nomePc);
    if (!l.existe) {
        db.exec("INSERT INTO tab_tipo_impressao (nome_pc, impressora_padrao) VALUES (:pNomePc, :pImpressora)",
                {{":pNomePc", nomePc}, {":pImpressora", impressoraPadrao}});
        return {};
    }
    db.exec("UPDATE tab_tipo_impressao SET impressora_padrao = :pImpressora WHERE nome_pc = :pNomePc",
            {{":pNomePc", nomePc}, {":pImpressora", impressoraPadrao}});
    return l.formato;
}

void Gravar(Database& db, Dialogs& dialogs, const QString& nomePc, const QString& formato,
            const QString& impressoraPadrao)
{
    if (Carrega(db, nomePc).existe) {
        Transaction tx(db);
        db.exec("UPDATE tab_tipo_impressao SET impressora_padrao = :pImpressora WHERE nome_pc = :pNomePc",
                {{":pNomePc", nomePc}, {":pImpressora", impressoraPadrao}});
        // An empty format leaves the saved one alone. Otherwise all three columns are rewritten,
        // so "80mm" stores "", "80mm", "" and clears the previous choice.
        if (!formato.isEmpty()) {
            db.exec("UPDATE tab_tipo_impressao SET impressao_58 = :p58, impressao_80 = :p80, impressao_A4 = :pA4 "
                    "WHERE nome_pc = :pNomePc",
                    {{":pNomePc", nomePc},
                     {":p58", formato == "58mm" ? formato : QString("")},
                     {":p80", formato == "80mm" ? formato : QString("")},
                     {":pA4", formato == "A4" ? formato : QString("")}});
            dialogs.info("Alterado com sucesso para impressão em: " + formato);
        }
        tx.commit();
    }
    dialogs.info("Configuração Salva com sucesso");
}

bool escolherImpressora()
{
    // Only the exact text "Sim" turns this on, so it must match what setEscolherImpressora writes.
    return IniFiles::impressao().readString("escolherimpressora", "escolherimpressora") == QLatin1String("Sim");
}

void setEscolherImpressora(bool sim)
{
    IniFiles::impressao().writeString("escolherimpressora", "escolherimpressora", sim ? "Sim" : "Não");
}

}  // namespace TipoImpressao

Seletor::Seletor(Database& db, Dialogs& dialogs, Saida& saida, QString nomePc, const Catalogo& catalogo)
    : db_(db), dialogs_(dialogs), saida_(saida), nomePc_(std::move(nomePc)), catalogo_(catalogo)
{
}

Formato Seletor::preselecao()
{
    QSqlQuery q = db_.exec("select * from tab_tipo_impressao where nome_pc = :pNomePC", {{":pNomePC", nomePc_}});
    if (!q.next())
        return Formato::Cupom80;
    // The order differs from Carrega's: a row with both "58mm" and "80mm" preselects Cupom80 here.
    if (q.value("impressao_80").toString() == QLatin1String("80mm"))
        return Formato::Cupom80;
    if (q.value("impressao_A4").toString() == QLatin1String("A4"))
        return Formato::A4;
    if (q.value("impressao_58").toString() == QLatin1String("58mm"))
        return Formato::Cupom58;
    return Formato::Cupom80;
}

bool Seletor::Imprimir(const QString& tipo, Formato formato, const QString& chave)
{
    const Catalogo::Gerador* gerador = catalogo_.gerador(tipo, formato);
    if (!gerador) {
        if (formato == Formato::A4)
            dialogs_.info("Impressão em A4 não disponível, escolha entre 80mm ou 58mm");
        else
            dialogs_.error(QString("Não há relatório para a impressão \"%1\" neste formato").arg(tipo));
        return false;
    }
    // Runs outside the try below, so an exception from the generator reaches the caller, as does a
    // FileError from salvaPdf.
    const Relatorio relatorio = (*gerador)(chave);

    // A computer without printers still gets its document: as a PDF, shown in the preview.
    if (saida_.impressoras().isEmpty()) {
        QDir pasta(Paths::inHome("Impressos"));
        pasta.mkpath(".");
        QString nome = tipo;
        // Each run of other characters becomes one underscore: "Venda / Troca" gives
        // "Venda_Troca".
        nome.replace(QRegularExpression("[^A-Za-z0-9À-ÿ]+"), "_");
        ultimoPdf_ = pasta.filePath(nome + QDateTime::currentDateTime().toString("_dd-MM-yyyy_hh-mm-ss") + ".pdf");
        relatorio.salvaPdf(ultimoPdf_);
        dialogs_.info("Nenhuma impressora está instalada neste computador. O documento foi salvo em PDF em:\n" +
                      ultimoPdf_);
        saida_.previa(relatorio);
        return true;
    }

    QString impressora = TipoImpressao::Carrega(db_, nomePc_).impressora;
    // The marker for no printer becomes an empty name, so both paths below fall back to the
    // default printer.
    if (impressora == QLatin1String(TipoImpressao::kSemImpressora))
        impressora.clear();
    if (TipoImpressao::escolherImpressora())
        return saida_.imprimeComDialogo(relatorio, impressora.isEmpty() ? saida_.impressoraPadrao() : impressora);
    if (impressora.isEmpty())
        impressora = saida_.impressoraPadrao();
    try {
        // Thrown here to share the catch with failures of imprime. A saved printer that is no
        // longer installed ends in this message, not in a switch to the default one.
        if (impressora.isEmpty() || !saida_.impressoras().contains(impressora))
            throw BalcoraError(QString("Não foi possível imprimir na impressora \"%1\": ela não está instalada neste "
                                       "computador")
                                   .arg(impressora.isEmpty() ? QString("(nenhuma)") : impressora));
        saida_.imprime(relatorio, impressora);
    } catch (const BalcoraError& e) {
        dialogs_.error(e.text());
        return false;
    }
    return true;
}

}  // namespace Impressao
