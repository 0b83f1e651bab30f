#include "sales/NotaEntrada.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/config/Configuracao.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Padroes.h"
#include "fiscal/nfe/Regras.h"
#include "sales/DocumentoVenda.h"
#include "sales/EmissaoNFe.h"
#include "sales/TransmissaoNFe.h"

#include <QRegularExpression>
#include <QSqlQuery>

using namespace fiscal;

namespace {

// The returns of sales an entry note reversing the shop's own document may use.
const QStringList& cfopsEntrada()
{
    static const QStringList c = {"1201", "1202", "1203", "1204", "1410", "1411", "1553", "1660", "1661", "1662", "1918", "1919"};
    return c;
}

}  // namespace

QString NotaEntrada::texto(Tipo t)
{
    switch (t) {
    case Tipo::NFe:
        return QStringLiteral("NFe");
    case Tipo::NFCe:
        return QStringLiteral("NFCe");
    case Tipo::CFe:
        return QStringLiteral("CFe");
    }
    return {};
}

NotaEntrada::NotaEntrada(Database& db, Dialogs& dialogs, const Clock& clock, QString nomePc)
    : db_(db), dialogs_(dialogs), clock_(clock), nomePc_(std::move(nomePc))
{
}

NotaEntrada::~NotaEntrada() = default;

bool NotaEntrada::cfopEntrada(const QString& cfop)
{
    return cfopsEntrada().contains(cfop.trimmed());
}

std::optional<NotaEntrada::Documento> NotaEntrada::pesquisa(std::optional<Tipo> tipo, const QString& numero)
{
    const auto aviso = [&](const QString& t) { dialogs_.message(t, MessageIcon::Warning, "Aviso!"); };
    if (!tipo) {
        aviso("Selecione o tipo de documento fiscal");
        return std::nullopt;
    }
    static const QRegularExpression inteiro("^\\d{1,9}$");
    const QString nome = texto(*tipo);
    if (!inteiro.match(numero.trimmed()).hasMatch()) {
        aviso(*tipo == Tipo::CFe ? QStringLiteral("Digite o numero do CFe") : "Digite o numero da " + nome);
        return std::nullopt;
    }
    // Fixed column names by type, never from input; the newest row of that number.
    const char* coluna = *tipo == Tipo::NFe ? "numeroNFe" : *tipo == Tipo::NFCe ? "numeroNFCe" : "numeroCfe";
    const char* cancelado = *tipo == Tipo::NFe ? "NFecancelado" : *tipo == Tipo::NFCe ? "NFCecancelado" : "Cfecancelado";
    QSqlQuery q = db_.exec(QString("SELECT numero, arquivo_trasmitido, chaveCfe, COALESCE(%2, 0) FROM tab_nfce WHERE %1 = :p "
                                   "ORDER BY numero DESC LIMIT 1")
                               .arg(coluna, cancelado),
                           {{":p", numero.trimmed().toInt()}});
    if (!q.next()) {
        aviso(*tipo == Tipo::CFe ? QStringLiteral("CFe não encontrada") : nome + " não encontrada");
        return std::nullopt;
    }
    Documento d;
    d.tipo = *tipo;
    d.venda = q.value(0).toInt();
    d.numero = numero.trimmed().toInt();
    d.chave = nfe::ChaveAcesso::limpa(q.value(1).toString());
    if (d.chave.size() != 44 && *tipo == Tipo::CFe)
        d.chave = nfe::ChaveAcesso::limpa(q.value(2).toString());
    if (!nfe::ChaveAcesso::valida(d.chave)) {
        aviso(QString("A %1 Nº %2 não tem uma chave de acesso válida guardada").arg(nome, numero.trimmed()));
        return std::nullopt;
    }
    if (q.value(3).toInt() != 0) {
        aviso(QString("A %1 Nº %2 foi cancelada: não há o que estornar").arg(nome, numero.trimmed()));
        return std::nullopt;
    }
    const QVariant ja = db_.scalar("SELECT numeroNFe FROM tab_nota_entrada WHERE chave_referenciada = :c AND tipopedido = 'Entrada' "
                                   "AND COALESCE(NFecancelado, 0) = 0 LIMIT 1",
                                   {{":c", d.chave}});
    if (!ja.isNull()) {
        aviso(QString("A %1 Nº %2 já foi estornada pela NF-e de entrada Nº %3").arg(nome, numero.trimmed(), ja.toString()));
        return std::nullopt;
    }
    dialogs_.message(*tipo == Tipo::CFe ? QStringLiteral("CFe encontrada, digite o CFOP de Entrada e clique em Emitir Nota Fiscal de Entrada")
                                        : nome + " encontrada, digite o CFOP de Entrada e clique em Emitir Nota Fiscal de Entrada");
    return d;
}

NotaEntrada::Resultado NotaEntrada::emite(const Documento& documento, const QString& cfop,
                                          const certificados::Certificado& certificado, const sefaz::Ajustes& ajustes)
{
    const auto aviso = [&](const QString& t) { dialogs_.message(t, MessageIcon::Warning, "Aviso!"); };
    if (!cfopEntrada(cfop)) {
        aviso("O CFOP de entrada deve ser de devolução (1201, 1202, 1411…)");
        return {};
    }
    // Checked again now: another computer may have reversed it meanwhile.
    if (db_.hasRow("SELECT 1 FROM tab_nota_entrada WHERE chave_referenciada = :c AND COALESCE(NFecancelado, 0) = 0 AND "
                   "(tipopedido = 'Entrada' OR EXISTS (SELECT 1 FROM tab_envio_fiscal e WHERE e.chave = tab_nota_entrada.arquivo_trasmitido "
                   "AND e.situacao IN ('sem_resposta', 'nao_enviado')))",
                   {{":c", documento.chave}})) {
        aviso("Este documento já foi estornado (ou tem uma NF-e de entrada aguardando a consulta na SEFAZ)");
        return {};
    }
    const Configuracao cfg = le(db_, Modelo::NFe);
    const QDateTime emissao = DocumentoVenda::agora(clock_);

    // The working copy: one row per item of the reversed document, with the entry CFOP.
    EmissaoNFe::copiaItens(db_, nomePc_, documento.venda, cfop.trimmed());

    nfe::Regras::Parametros regras;
    regras.relogio = &clock_;
    DocumentoVenda::EntradaEstorno e;
    e.base.numeroVenda = documento.venda;
    e.base.tpAmb = cfg.tpAmb;
    e.base.serie = cfg.serie;
    e.base.emissao = emissao;
    e.base.responsavelTecnico = nfe::Padroes::responsavelTecnico();
    e.base.verProc = QStringLiteral("Balcora " BALCORA_VERSION);
    e.tipo = texto(documento.tipo);
    e.chave = documento.chave;
    e.nomePc = nomePc_;
    nfe::Documento doc;
    try {
        doc = DocumentoVenda::estorno(db_, e);
        nfe::Regras::exige(doc, regras);
        certificado.verifica(cfg.cnpjEmitente, clock_.now());
    } catch (const DbError&) {
        throw;
    } catch (const BalcoraError& erro) {
        aviso("Erro: " + erro.text());
        return {};
    }

    qint64 linha = 0;
    TransmissaoNFe::Passos passos;
    passos.devolveNumero = true;
    passos.assinado = [&](const QString& chave) {
        QSqlQuery i = db_.exec("INSERT INTO tab_nota_entrada (emissao, tipo, arquivo_trasmitido, tipopedido, NFecancelado, "
                               "chave_referenciada) VALUES (:e, 'E', :c, 'Não emitida', 0, :r)",
                               {{":e", emissao.date()}, {":c", chave}, {":r", documento.chave}});
        linha = i.lastInsertId().toLongLong();
    };
    passos.autorizado = [&](int numero, const QString&, const QByteArray& proc) {
        db_.exec("UPDATE tab_nota_entrada SET numeroNFe = :n, NFecancelado = 0, `XML` = :x, tipopedido = 'Entrada' WHERE numero = :l",
                 {{":n", numero}, {":x", proc}, {":l", linha}});
    };
    passos.semDocumento = [&] {
        if (linha > 0)
            db_.exec("UPDATE tab_nota_entrada SET tipopedido = 'Não emitida' WHERE numero = :l", {{":l", linha}});
    };
    const EmissaoNFe::Resultado r = TransmissaoNFe::envia(db_, dialogs_, cfg, doc, regras, certificado, ajustes, passos);
    limpa();
    return {r.tipo == EmissaoNFe::Resultado::Tipo::Autorizada, r.numero, r.xml};
}

void NotaEntrada::limpa()
{
    db_.exec("DELETE FROM tab_produtos_temporario WHERE nome_pc = :pc", {{":pc", nomePc_}});
}

QByteArray NotaEntrada::procura(const QString& numeroNFe)
{
    static const QRegularExpression inteiro("^\\d{1,9}$");
    if (!inteiro.match(numeroNFe.trimmed()).hasMatch()) {
        dialogs_.message("Digite o numero da NFe de Entrada", MessageIcon::Warning, "Aviso!");
        return {};
    }
    const QByteArray xml = db_.scalar("SELECT `XML` FROM tab_nota_entrada WHERE numeroNFe = :n AND tipopedido = 'Entrada' "
                                      "ORDER BY numero DESC LIMIT 1",
                                      {{":n", numeroNFe.trimmed().toInt()}})
                               .toByteArray();
    dialogs_.message(xml.isEmpty() ? QStringLiteral("Nota Fiscal não encontrada") : QStringLiteral("Nota Fiscal encontrada"));
    return xml;
}
