#include "sales/EmissaoCFe.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Paths.h"
#include "db/Database.h"
#include "fiscal/config/Ajustes.h"
#include "fiscal/nfe/Padroes.h"
#include "fiscal/sat/Biblioteca.h"
#include "fiscal/sat/CFeVenda.h"
#include "fiscal/sat/Dispositivo.h"
#include "fiscal/sat/Encerramento.h"
#include "sales/Venda.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlQuery>

using Tipo = EmissaoCFe::Resultado::Tipo;
using sat::Dispositivo;

namespace {

const char* const kConfiguracaoIncompleta =
    "Não foi configurado todos os dados para emissão do CF-e, de OK e será exibido a tela de configuração";
const char* const kProdutoIncompleto =
    "Não foi possível emitir a NFe, verifique se há dados fiscais faltantes ou incorretos no cadastro do produto.";
const char* const kSemResposta =
    "O SAT não respondeu e não foi possível saber se o CF-e foi emitido. A venda ficou como \"Cupom não fiscal\".\n"
    "Escolha \"Emitir CF-e (F4)\" de novo: o SAT será consultado primeiro, e um CF-e que ele já tenha emitido será "
    "registrado, sem emitir outro.";
const char* const kPrazo = "Não é possivel fazer o cancelamento, pois o prazo de 30 minutos já se passaram";

QString digitos(const QString& s) { return QString(s).remove(QRegularExpression("[^0-9]")); }

struct Emitente {
    QString cnpj, ie, nome, uf;
    bool simples = true;
};

Emitente leEmitente(Database& db)
{
    Emitente e;
    QSqlQuery q = db.exec("SELECT cnpj_cpf, ie_rg, nome, nome_uf, regime_tributacao FROM tab_emitente ORDER BY codigo LIMIT 1");
    if (q.next()) {
        e.cnpj = digitos(q.value(0).toString());
        e.ie = digitos(q.value(1).toString());
        e.nome = q.value(2).toString().trimmed();
        e.uf = q.value(3).toString().trimmed().toUpper();
        e.simples = q.value(4).toString().trimmed() != QLatin1String("Regime Normal");
    }
    return e;
}

QString cnpjSoftwareHouse()
{
    const auto r = nfe::Padroes::responsavelTecnico();
    return r ? r->CNPJ : QString();
}

// Written whole or not at all.
void grava(const QString& caminho, const QByteArray& conteudo)
{
    if (!QDir().mkpath(QFileInfo(caminho).absolutePath()))
        throw FileError(QString("Não foi possível criar a pasta %1").arg(QDir::toNativeSeparators(QFileInfo(caminho).absolutePath())));
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(conteudo) != conteudo.size() || !f.commit())
        throw FileError(QString("Não foi possível gravar %1: %2").arg(QDir::toNativeSeparators(caminho), f.errorString()));
}

// The key's date: yymm at positions 2-5.
QString pastaDoMes(const QString& chave)
{
    return EmissaoCFe::pasta() + "/20" + chave.mid(2, 2) + "/" + chave.mid(4, 2);
}

// dEmi and hEmi of a signed CF-e's ide (the cancellation: of its own ide).
QDateTime emissaoDe(const QByteArray& xml)
{
    const QString s = QString::fromUtf8(xml);
    const int ide = s.indexOf("<ide>");
    static const QRegularExpression d("<dEmi>([0-9]{8})</dEmi>\\s*<hEmi>([0-9]{6})</hEmi>");
    const auto m = d.match(s, std::max(0, ide));
    if (!m.hasMatch())
        return {};
    return QDateTime::fromString(m.captured(1) + m.captured(2), "yyyyMMddHHmmss");
}

std::shared_ptr<sat::Biblioteca> biblioteca(const fiscal::ajustes::Sat& cfg) { return sat::Biblioteca::abre(cfg.dll.trimmed()); }

}  // namespace

EmissaoCFe::EmissaoCFe(Database& db, Dialogs& dialogs, const Clock& clock, QString nomePc)
    : db_(db), dialogs_(dialogs), clock_(clock), nomePc_(std::move(nomePc))
{
}

QString EmissaoCFe::pasta() { return Paths::inHome("CFe"); }

namespace {

QString incompleta(const fiscal::ajustes::Sat& cfg)
{
    if (!cfg.existe || cfg.fabricante.trimmed().isEmpty() || cfg.dll.trimmed().isEmpty() || cfg.ativacao.isEmpty() ||
        cfg.assinatura.trimmed().isEmpty())
        return kConfiguracaoIncompleta;
    return {};
}

}  // namespace

QString EmissaoCFe::configuracaoIncompleta(Database& db)
{
    return incompleta(fiscal::ajustes::carregaSat(db));
}

QString EmissaoCFe::recusaEncerramento(Database& db, const Clock& clock)
{
    return sat::recusaEmissao(leEmitente(db).uf, clock.today());
}

EmissaoCFe::Resultado EmissaoCFe::GerarCFe(int venda, const QString& cpfCnpj)
{
    const auto naoEmitido = [&](const QString& texto) {
        dialogs_.message(texto, MessageIcon::Warning, "Aviso!");
        return Resultado{Tipo::NaoEmitido, 0, {}};
    };
    const auto cfg = fiscal::ajustes::carregaSat(db_);
    if (const QString falta = incompleta(cfg); !falta.isEmpty())
        return naoEmitido(falta);
    const Emitente emitente = leEmitente(db_);
    if (const QString fim = sat::recusaEmissao(emitente.uf, clock_.today()); !fim.isEmpty())
        return naoEmitido(fim);
    const QString sh = cnpjSoftwareHouse();
    if (sh.size() != 14)
        return naoEmitido(QString("CF-e não emitido: falta o CNPJ da software house (chave cnpj da seção "
                                  "[responsavel_tecnico] de %1).")
                              .arg(QDir::toNativeSeparators(Paths::settingsFile())));

    std::unique_ptr<Dispositivo> dispositivo;
    try {
        dispositivo = std::make_unique<Dispositivo>(db_, nomePc_, biblioteca(cfg), cfg.ativacao.toUtf8());
    } catch (const BalcoraError& e) {
        return naoEmitido("CF-e não emitido\n" + e.text());
    }

    // What is registered when the device's answer is known.
    const auto registra = [&](const Dispositivo::Desfecho& d) -> Resultado {
        if (d.tipo == Dispositivo::Desfecho::Tipo::SemResposta) {
            dialogs_.message(kSemResposta, MessageIcon::Warning, "Aviso!");
            return {Tipo::SemResposta, 0, {}};
        }
        if (d.tipo == Dispositivo::Desfecho::Tipo::NaoRecebida) {
            const QString motivo = d.resposta.mensagem.isEmpty() ? QString("o SAT não recebeu a venda.") : d.resposta.mensagem;
            return naoEmitido("CF-e não emitido\nMensagem: " + motivo);
        }
        const sat::Resposta& r = d.resposta;
        if (r.codigo != "06000") {
            if (r.codigo == "06010")
                dispositivo->esqueceVersao();  // its layout may not be the one remembered
            Transaction t(db_);
            db_.exec("UPDATE tab_nfce SET tipopedido = 'Cupom não fiscal' WHERE numero = :n", {{":n", venda}});
            dispositivo->resolve(d.sessao);
            t.commit();
            QString texto = r.mensagem;
            if (!r.subcodigo.isEmpty() && r.subcodigo != "0000")
                texto += " (" + r.subcodigo + ")";
            if (!r.mensagemSefaz.isEmpty())
                texto += " " + r.mensagemSefaz;
            dialogs_.message("CF-e não emitido " + r.codigo + "\nMensagem: " + texto, MessageIcon::Warning, "Aviso!");
            return {Tipo::Recusado, 0, {}};
        }
        // Accepted: the device's coupon, whatever else happens now, is recorded.
        const QString chaveCFe = r.chaveConsulta().trimmed();
        const QString chave = chaveCFe.mid(3);
        const QByteArray xml = QByteArray::fromBase64(r.arquivoBase64());
        if (!chaveCFe.startsWith("CFe") || !QRegularExpression("^[0-9]{44}$").match(chave).hasMatch() ||
            !xml.contains(("Id=\"" + chaveCFe + "\"").toLatin1()))
            throw BalcoraError(QString("O SAT emitiu o CF-e %1, mas sua resposta não pôde ser lida. Consulte o SAT antes de "
                                       "emitir outro documento para esta venda.")
                                   .arg(chaveCFe));
        const int numero = chave.mid(31, 6).toInt();
        const QString nomeArquivo = "CFe" + chave + ".xml";
        QString avisoArquivo;
        try {
            grava(pastaDoMes(chave) + "/" + nomeArquivo, xml);
        } catch (const FileError& e) {
            avisoArquivo = "\n" + e.text();  // the database keeps it
        }
        Transaction t(db_);
        db_.exec("UPDATE tab_nfce SET NomeArquivo = :arq, numeroCfe = :num, chaveCfe = :chCFe, arquivo_trasmitido = :ch, "
                 "Cfecancelado = 0, tipopedido = 'Cupom Fiscal', `XML` = :xml WHERE numero = :n",
                 {{":arq", nomeArquivo}, {":num", numero}, {":chCFe", chaveCFe}, {":ch", chave}, {":xml", xml}, {":n", venda}});
        dispositivo->resolve(d.sessao);
        t.commit();
        dialogs_.message(QString("CF-e Nº %1 emitido com sucesso").arg(numero) + avisoArquivo, MessageIcon::Information,
                         "Aviso!");
        return {Tipo::Emitido, numero, xml};
    };

    try {
        // An earlier send of this sale whose answer was not known: settled before anything else.
        const auto anterior = dispositivo->pendente(venda, Dispositivo::funcaoVenda);
        if (anterior.tipo != Dispositivo::Desfecho::Tipo::NaoRecebida)
            return registra(anterior);

        // A newer layout than the one remembered: the device may have been updated since.
        const double pedida = cfg.versao.trimmed().toDouble();
        QString versao = dispositivo->versaoLayout();
        if (pedida > versao.toDouble() + 1e-9)
            versao = dispositivo->versaoLayout(true);
        if (pedida > versao.toDouble() + 1e-9)
            return naoEmitido(QString("CF-e não emitido\nO SAT aceita o leiaute %1 e a configuração pede o %2; ajuste a "
                                      "VERSÃO em Configurações > SAT.")
                                  .arg(versao, cfg.versao.trimmed()));
    } catch (const BalcoraError& e) {
        return naoEmitido("CF-e não emitido\n" + e.text());
    }

    // The sale as the device is to see it.
    sat::DadosVenda d;
    d.versao = cfg.versao.trimmed().isEmpty() ? QStringLiteral("0.07") : cfg.versao.trimmed();
    d.cnpjSoftwareHouse = sh;
    d.signAC = cfg.assinatura;
    d.cnpjEmitente = emitente.cnpj;
    d.ieEmitente = emitente.ie;
    d.simplesNacional = emitente.simples;
    d.documentoDestinatario = digitos(cpfCnpj);
    d.infCpl = cfg.mensagem;
    {
        QSqlQuery q = db_.exec("SELECT nome_cliente, total_desconto, acrescimo, cartao_credito, dinheiro, cartao_debito, "
                               "cheque, outros, Pix FROM tab_nfce WHERE numero = :n",
                               {{":n", venda}});
        if (!q.next())
            return naoEmitido(QString("A venda %1 não existe mais").arg(venda));
        const QString cliente = q.value(0).toString().trimmed();
        d.nomeDestinatario = cliente.isEmpty() ? QStringLiteral("CONSUMIDOR") : cliente;
        d.desconto = Money::fromDb(q.value(1));
        d.acrescimo = Money::fromDb(q.value(2));
        const char* const codigos[] = {"03", "01", "04", "02", "99", "99"};
        for (int i = 0; i < 6; ++i)
            d.pagamentos.append({QString::fromLatin1(codigos[i]), Money::fromDb(q.value(3 + i))});
    }
    QHash<QString, QList<QVariant>> produtos;
    {
        QSqlQuery q = db_.exec("SELECT codigo_produto, ncm, cfop, un_medida, cest, cst_icms, aliq_icms FROM tab_produtos "
                               "WHERE codigo_produto IN (SELECT codigo_produto FROM tab_itens_nfce WHERE numero_nota = :n)",
                               {{":n", venda}});
        while (q.next())
            produtos.insert(q.value(0).toString(), {q.value(1), q.value(2), q.value(3), q.value(4), q.value(5), q.value(6)});
    }
    for (const Venda::Item& item : Venda::itensDe(db_, "tab_itens_nfce", venda)) {
        if (item.qtd.isZero())
            continue;
        const auto p = produtos.constFind(item.codigo);
        if (p == produtos.constEnd())
            return naoEmitido(QString("%1\nProduto %2 (%3): não está cadastrado.").arg(kProdutoIncompleto, item.codigo, item.descricao));
        sat::ItemVenda i;
        i.cProd = item.codigo;
        i.xProd = item.descricao;
        i.NCM = p->at(0).toString().trimmed();
        i.CFOP = p->at(1).toString().trimmed();
        i.uCom = p->at(2).toString().trimmed().isEmpty() ? QStringLiteral("UN") : p->at(2).toString().trimmed();
        i.CEST = p->at(3).toString().trimmed();
        i.cstIcms = p->at(4).toString();
        i.aliqIcms = Money::fromDb(p->at(5));
        i.qCom = item.qtd;
        i.vUnCom = item.valorUn;
        d.itens.append(i);
    }
    if (d.itens.isEmpty())
        return naoEmitido("CF-e não emitido\nA venda não tem itens.");
    if (const auto e = sat::confereItens(d))
        return naoEmitido(QString("%1\nProduto %2 (%3): %4.").arg(kProdutoIncompleto, e->codigo, e->descricao, e->motivo));
    QByteArray xml;
    try {
        xml = sat::xmlVenda(d);
    } catch (const BalcoraError& e) {
        return naoEmitido("CF-e não emitido\n" + e.text());
    }

    // The sale is claimed and the XML stored before it leaves.
    int sessao = 0;
    {
        Transaction t(db_);
        QSqlQuery q = db_.exec("SELECT tipopedido, COALESCE(numeroCfe, 0), COALESCE(numeroNFCe, 0), COALESCE(numeroNFe, 0) "
                               "FROM tab_nfce WHERE numero = :n FOR UPDATE",
                               {{":n", venda}});
        if (!q.next())
            return naoEmitido(QString("A venda %1 não existe mais").arg(venda));
        if (q.value(0).toString() != QStringLiteral("Cupom não fiscal") || q.value(1).toInt() != 0 ||
            q.value(2).toInt() != 0 || q.value(3).toInt() != 0)
            return naoEmitido("Já foi emitido um cupom fiscal para esta venda, não é possivel emitir novamente");
        if (db_.hasRow("SELECT 1 FROM tab_sat_sessao WHERE venda = :n AND pendente = 1 AND funcao = :f AND nome_pc <> :pc",
                       {{":n", venda}, {":f", QString(Dispositivo::funcaoVenda)}, {":pc", nomePc_}}))
            return naoEmitido("Esta venda está sendo enviada ao SAT por outro caixa");
        sessao = dispositivo->novaSessao(Dispositivo::funcaoVenda, venda);
        db_.exec("UPDATE tab_nfce SET cfe = :x WHERE numero = :n", {{":x", xml}, {":n", venda}});
        t.commit();
    }
    try {
        grava(pasta() + QString("/GERADAS/CFe-%1.xml").arg(venda), xml);
    } catch (const FileError&) {
        // The XML sent is kept with the sale.
    }
    return registra(dispositivo->enviaVenda(sessao, xml));
}

bool EmissaoCFe::CancelarUltimoCFe(const ImprimeCancelamento& imprime)
{
    const auto erro = [&](const QString& texto) {
        dialogs_.message("Erro: " + texto, MessageIcon::Warning, "Aviso!");
        return false;
    };
    QSqlQuery q = db_.exec("SELECT numero, COALESCE(numeroCfe, 0), COALESCE(Cfecancelado, 0), chaveCfe, `XML`, NomeArquivo, "
                           "emissao FROM tab_nfce WHERE nome_pc = :pc AND COALESCE(numeroCfe, 0) <> 0 "
                           "ORDER BY numero DESC LIMIT 1",
                           {{":pc", nomePc_}});
    if (!q.next()) {
        dialogs_.message("Não foi encontrado CF-e para ser cancelado");
        return false;
    }
    const int venda = q.value(0).toInt();
    const int numero = q.value(1).toInt();
    if (q.value(2).toInt() != 0) {
        dialogs_.message("O ultimo cupom fiscal emitido já foi cancelado");
        return false;
    }
    const QString chaveCFe = q.value(3).toString().trimmed();
    QByteArray xml = q.value(4).toByteArray();
    const QString nomeArquivo = q.value(5).toString().trimmed();
    const QDate dataVenda = q.value(6).toDate();
    if (xml.isEmpty()) {
        // A coupon from before the XML was kept with the sale: the file of its own month.
        QFile f(pastaDoMes(chaveCFe.mid(3)) + "/" + nomeArquivo);
        if (nomeArquivo.isEmpty() || !f.open(QIODevice::ReadOnly))
            f.setFileName(pasta() + dataVenda.toString("/yyyy/MM/") + nomeArquivo);
        if (!f.isOpen() && !f.open(QIODevice::ReadOnly))
            return erro(QString("o arquivo do CF-e %1 não foi encontrado.").arg(nomeArquivo));
        xml = f.readAll();
    }
    const QDateTime emitido = emissaoDe(xml);
    if (!emitido.isValid())
        return erro("o XML do CF-e guardado com a venda não pôde ser lido.");
    // Elapsed time with the date: exactly 30 minutes is still allowed.
    if (emitido.secsTo(clock_.now()) > 30 * 60)
        return erro(kPrazo);

    const auto cfg = fiscal::ajustes::carregaSat(db_);
    if (const QString falta = incompleta(cfg); !falta.isEmpty())
        return erro(falta);
    const QString sh = cnpjSoftwareHouse();
    if (sh.size() != 14)
        return erro("falta o CNPJ da software house ([responsavel_tecnico] cnpj de balcora.conf).");
    try {
        Dispositivo dispositivo(db_, nomePc_, biblioteca(cfg), cfg.ativacao.toUtf8());
        Dispositivo::Desfecho d = dispositivo.pendente(venda, Dispositivo::funcaoCancelamento);
        if (d.tipo == Dispositivo::Desfecho::Tipo::NaoRecebida) {
            const QByteArray pedido = sat::xmlCancelamento(chaveCFe, sh, cfg.assinatura);
            int sessao = 0;
            {
                Transaction t(db_);
                sessao = dispositivo.novaSessao(Dispositivo::funcaoCancelamento, venda);
                t.commit();
            }
            d = dispositivo.cancela(sessao, chaveCFe, pedido);
        }
        if (d.tipo == Dispositivo::Desfecho::Tipo::SemResposta)
            return erro("o SAT não respondeu e não foi possível saber se o CF-e foi cancelado. Tente cancelar de novo: o SAT "
                        "será consultado primeiro.");
        if (d.tipo == Dispositivo::Desfecho::Tipo::NaoRecebida)
            return erro(d.resposta.mensagem.isEmpty() ? QString("o SAT não recebeu o cancelamento.") : d.resposta.mensagem);
        const sat::Resposta& r = d.resposta;
        if (r.codigo != "07000") {
            dispositivo.resolve(d.sessao);
            return erro(r.descricao());
        }
        const QByteArray cancelamento = QByteArray::fromBase64(r.arquivoBase64());
        const QString chaveCanc = r.chaveConsulta().trimmed().mid(3);
        if (!QRegularExpression("^[0-9]{44}$").match(chaveCanc).hasMatch() || !cancelamento.contains("<CFeCanc"))
            return erro("o SAT cancelou o CF-e, mas sua resposta não pôde ser lida.");
        QString avisoArquivo;
        try {
            grava(pastaDoMes(chaveCanc) + "/CFeC" + chaveCanc + ".xml", cancelamento);
        } catch (const FileError& e) {
            avisoArquivo = "\n" + e.text();
        }
        {
            Transaction t(db_);
            db_.exec("UPDATE tab_nfce SET Cfecancelado = 1, tipopedido = 'CFe cancelado', cancelamento_xml = :x "
                     "WHERE numero = :n",
                     {{":x", cancelamento}, {":n", venda}});
            dispositivo.resolve(d.sessao);
            t.commit();
        }
        dialogs_.message(QString("CFe Nº %1 foi cancelado com sucesso").arg(numero) + avisoArquivo);
        if (imprime) {
            try {
                imprime(xml, cancelamento);
            } catch (const BalcoraError& e) {
                dialogs_.message("O extrato do cancelamento não foi impresso: " + e.text(), MessageIcon::Warning, "Aviso!");
            }
        }
        return true;
    } catch (const DbError&) {
        throw;
    } catch (const BalcoraError& e) {
        return erro(e.text());
    }
}

bool EmissaoCFe::ImprimirUltimoCFe(const ImprimeExtrato& imprime)
{
    const auto naoEncontrado = [&] {
        dialogs_.message("Não foi encontrado CF-e para ser impresso");
        return false;
    };
    QSqlQuery q = db_.exec("SELECT COALESCE(Cfecancelado, 0), `XML`, NomeArquivo, chaveCfe, emissao FROM tab_nfce "
                           "WHERE nome_pc = :pc AND COALESCE(numeroCfe, 0) <> 0 ORDER BY numero DESC LIMIT 1",
                           {{":pc", nomePc_}});
    if (!q.next())
        return naoEncontrado();
    if (q.value(0).toInt() != 0) {
        dialogs_.message("O ultimo cupom fiscal emitido foi cancelado, portando não é possivel reimprimir este cupom");
        return false;
    }
    QByteArray xml = q.value(1).toByteArray();
    if (xml.isEmpty()) {
        const QString nome = q.value(2).toString().trimmed();
        QFile f(pastaDoMes(q.value(3).toString().trimmed().mid(3)) + "/" + nome);
        if (nome.isEmpty() || !f.open(QIODevice::ReadOnly))
            f.setFileName(pasta() + q.value(4).toDate().toString("/yyyy/MM/") + nome);
        if (!f.isOpen() && !f.open(QIODevice::ReadOnly))
            return naoEncontrado();
        xml = f.readAll();
    }
    try {
        imprime(xml);
        return true;
    } catch (const BalcoraError&) {
        return naoEncontrado();
    }
}
