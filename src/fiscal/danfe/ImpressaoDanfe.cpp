/*
 * Turns stored fiscal XML into paper or PDF. Printing and PDF export both load the settings from
 * the database first, parse the XML and build a report. Paper output then goes through one shared
 * routine that picks the dialog or the default printer, while the PDF path bypasses the printer
 * and writes to a folder. Failures travel as exceptions, so a false result comes only from the
 * dialog.
 */
#include "fiscal/danfe/ImpressaoDanfe.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "db/Database.h"
#include "printing/Seletor.h"

#include <QDir>
#include <QSqlQuery>

namespace danfe {

namespace {

// Compared for an exact match with `forma_impressao`, so changing a letter or accent here turns
// the dialog off for rows already saved.
constexpr const char* kSelecionar = "Selecionar impressora após emitir";

}  // namespace

Impressao::Papel bobinaDaLargura(int largura)
{
    return largura > 0 && largura <= 220 ? Impressao::Papel::Bobina58 : Impressao::Papel::Bobina80;
}

QImage logoDoEmitente(Database& db)
{
    QSqlQuery e = db.exec("select caminhologotipo from tab_emitente limit 1");
    if (e.next()) {
        const QString caminhoLogo = e.value(0).toString().trimmed();
        if (!caminhoLogo.isEmpty())
            return QImage(caminhoLogo);  // a missing picture prints without logo
    }
    return {};
}

bool enviaParaImpressora(Impressao::Saida& saida, const Impressao::Relatorio& r, bool comDialogo, const QString& guardado)
{
    const QString impressora = saida.impressoraPadrao();
    if (comDialogo)
        return saida.imprimeComDialogo(r, impressora);
    // Checked only after the dialog branch, since the dialog can open without a default printer
    // but silent printing needs a name.
    if (impressora.isEmpty())
        throw BalcoraError("Não foi possível imprimir: nenhuma impressora padrão foi detectada neste computador. " + guardado +
                           " continua guardado e pode ser reimpresso.");
    try {
        saida.imprime(r, impressora);
    } catch (const BalcoraError& e) {
        // A message that already names the printer goes up unchanged, so the name is not repeated.
        if (e.text().contains(impressora))
            throw;
        throw BalcoraError(QString("Não foi possível imprimir na impressora \"%1\": %2").arg(impressora, e.text()));
    }
    return true;
}

Configuracao Configura(Database& db, Modelo modelo, const QString& nomePc)
{
    Configuracao c;
    QSqlQuery q = db.exec(modelo == Modelo::NFCe ? "select * from tab_config_nfce" : "select * from tab_config_nfe");
    int largura = 0;
    if (q.next()) {
        c.mostraSetup = q.value("forma_impressao").toString() == QString::fromUtf8(kSelecionar);
        largura = q.value("largura_danfe").toInt();
    }
    c.aparencia.logo = logoDoEmitente(db);
    const Impressao::TipoImpressao::Linha tipo = Impressao::TipoImpressao::Carrega(db, nomePc);
    // An existing row wins even when its format is blank or unknown, which gives 80 mm. With no
    // row, a width of 220 gives 58 mm, while 221 or the initial 0 gives 80 mm.
    c.aparencia.bobina = tipo.existe ? (tipo.formato == "58mm" ? Impressao::Papel::Bobina58 : Impressao::Papel::Bobina80)
                                     : bobinaDaLargura(largura);
    return c;
}

// Keeps references to `db` and `saida`, so both must outlive this object.
ImpressoraDanfe::ImpressoraDanfe(Database& db, Impressao::Saida& saida, QString nomePc)
    : db_(db), saida_(saida), nomePc_(std::move(nomePc))
{
}

Impressao::Relatorio ImpressoraDanfe::relatorio(const nfe::NotaLida& nota, Modelo modelo, const Configuracao& c)
{
    return modelo == Modelo::NFCe ? Danfce(nota, c.aparencia) : DanfeA4(nota, c.aparencia);
}

bool ImpressoraDanfe::ImprimirDANFE(const QByteArray& xml, Modelo modelo)
{
    const Configuracao c = Configura(db_, modelo, nomePc_);
    return enviaParaImpressora(saida_, relatorio(nfe::Leitor::le(xml), modelo, c), c.mostraSetup);
}

QString ImpressoraDanfe::ImprimirPDF(const QByteArray& xml, Modelo modelo)
{
    const Configuracao c = Configura(db_, modelo, nomePc_);
    const nfe::NotaLida nota = nfe::Leitor::le(xml);
    // Built before the folder is created, so a refused document leaves no folder behind.
    const Impressao::Relatorio r = relatorio(nota, modelo, c);
    const QString pasta = Paths::inHome(modelo == Modelo::NFCe ? "NFCe" : "NFe");
    if (!QDir().mkpath(pasta))
        throw FileError("Não foi possível criar a pasta " + pasta);
    const QString caminho = QDir(pasta).filePath(nota.doc.chave + "-nfe.pdf");
    r.salvaPdf(caminho);
    return caminho;
}

bool ImpressoraDanfe::ImprimirEvento(const QByteArray& xmlEvento, const QByteArray& xmlNota)
{
    const nfe::EventoLido evento = nfe::Leitor::leEvento(xmlEvento);
    // Declared outside the `if` because a pointer into it is passed to `Evento` below.
    std::optional<nfe::NotaLida> nota;
    if (!xmlNota.isEmpty()) {
        nota = nfe::Leitor::le(xmlNota);
        if (nota->doc.chave != evento.chNFe)
            throw BalcoraError("O evento é de outra nota: chave " + evento.chNFe);
    }
    // Events use the NF-e settings whatever the model of the note.
    const Configuracao c = Configura(db_, Modelo::NFe, nomePc_);
    return enviaParaImpressora(saida_, Evento(evento, nota ? &nota->doc : nullptr, c.aparencia), c.mostraSetup);
}

}  // namespace danfe
