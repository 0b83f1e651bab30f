/*
 * Takes stored CF-e XML to paper or to a PDF: reads it into CFeLido, loads the printer settings,
 * lays out the extract and hands it to the shared printing code or saves it. No settings are kept
 * between calls; the object holds only references to the database and the output, which must
 * outlive it.
 */
#include "fiscal/sat/ImpressaoExtrato.h"

#include "common/Errors.h"
#include "db/Database.h"
#include "fiscal/config/Ajustes.h"
#include "fiscal/danfe/ImpressaoDanfe.h"
#include "printing/Seletor.h"

#include <QDir>
#include <QSqlQuery>

namespace sat {

namespace {

constexpr const char* kSelecionar = "Selecionar impressora após emitir";
constexpr double kMargemPadraoMm = 2;

// "2", "2,5" or "2.5"; zero for anything else.
double milimetros(const QString& texto)
{
    bool ok = false;
    const double mm = QString(texto).trimmed().replace(',', '.').toDouble(&ok);
    return ok && mm > 0 ? mm : 0;
}

}  // namespace

AparenciaExtrato configuraExtrato(Database& db, bool* mostraSetup)
{
    const fiscal::ajustes::Sat s = fiscal::ajustes::carregaSat(db);
    AparenciaExtrato a;
    const int largura = s.largura.trimmed().toInt();
    a.bobina = danfe::bobinaDaLargura(largura);
    if (s.margemDireita.trimmed().isEmpty()) {
        a.margemDireitaMm = kMargemPadraoMm;
    } else if (s.margemEsquerda.trimmed().isEmpty()) {
        a.margemEsquerdaMm = kMargemPadraoMm;
    } else {
        a.margemDireitaMm = milimetros(s.margemDireita);
        a.margemEsquerdaMm = milimetros(s.margemEsquerda);
    }
    a.logo = danfe::logoDoEmitente(db);
    if (mostraSetup)
        *mostraSetup = s.formaImpressao == QString::fromUtf8(kSelecionar);
    return a;
}

ImpressoraExtrato::ImpressoraExtrato(Database& db, Impressao::Saida& saida) : db_(db), saida_(saida)
{
}

bool ImpressoraExtrato::ImprimirExtrato(const QByteArray& xmlCFe)
{
    // Read before the settings, so XML that is refused stops the print before the printer is
    // involved.
    const CFeLido venda = leCFe(xmlCFe);
    bool mostraSetup = false;
    const AparenciaExtrato a = configuraExtrato(db_, &mostraSetup);
    return danfe::enviaParaImpressora(saida_, Extrato(venda, a), mostraSetup, "O cupom");
}

bool ImpressoraExtrato::ImprimirExtratoCancelamento(const QByteArray& xmlCFe, const QByteArray& xmlCancelamento)
{
    const CFeLido venda = leCFe(xmlCFe);
    const CFeLido cancelamento = leCFe(xmlCancelamento);
    bool mostraSetup = false;
    const AparenciaExtrato a = configuraExtrato(db_, &mostraSetup);
    return danfe::enviaParaImpressora(saida_, ExtratoCancelamento(venda, cancelamento, a), mostraSetup, "O cupom");
}

QString ImpressoraExtrato::ImprimirPDF(const QByteArray& xmlCFe, const QString& pasta)
{
    const CFeLido venda = leCFe(xmlCFe);
    const Impressao::Relatorio r = Extrato(venda, configuraExtrato(db_));
    // mkpath also succeeds when the folder already exists, so only a real failure throws.
    if (!QDir().mkpath(pasta))
        throw FileError("Não foi possível criar a pasta " + pasta);
    // The name depends on the key alone: saving the same sale again in the same folder gives the
    // same path.
    const QString caminho = QDir(pasta).filePath("CFe" + venda.chave + ".pdf");
    r.salvaPdf(caminho);
    return caminho;
}

}  // namespace sat
