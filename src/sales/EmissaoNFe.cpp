#include "sales/EmissaoNFe.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/config/Configuracao.h"
#include "fiscal/envio/Livro.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/Padroes.h"
#include "fiscal/nfe/Preparo.h"
#include "fiscal/nfe/Regras.h"
#include "fiscal/nfe/Validador.h"
#include "fiscal/sefaz/Sefaz.h"
#include "sales/DocumentoVenda.h"
#include "sales/TransmissaoNFe.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTimeZone>

using namespace fiscal;
using Tipo = EmissaoNFe::Resultado::Tipo;

namespace {

// The codes of the sale list, in the order the combo shows them.
const int kCodigosCfop[] = {5100, 5101, 5102, 5103, 5104, 5105, 5106, 5109, 5110, 5111, 5112, 5113, 5114, 5115, 5116,
                            5117, 5118, 5119, 5120, 5122, 5123, 5124, 5125, 5401, 5402, 5403, 5405, 5408, 5409, 5410,
                            5411, 5412, 5413, 5414, 5415, 6101, 6102, 6103, 6104, 6105, 6106, 6107, 6108, 6109, 6110,
                            6111, 6112, 6113, 6114, 6115, 6116, 6117, 6118, 6119, 6120, 6122, 6123, 6124, 6125, 6401,
                            6402, 6403, 6404, 6408, 6409, 6410, 6411, 6412, 6413, 6414, 6415};
// An entry of the combo holds at most this many characters; the rest of a description goes on.
constexpr int kLarguraCfop = 110;

QString digitos(const QString& s) { return QString(s).remove(QRegularExpression("[^0-9]")); }


QHash<int, QString> descricoesCfop()
{
    QHash<int, QString> r;
    QFile f(nfe::Validador::arquivoDados("cfop.csv"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return r;
    while (!f.atEnd()) {
        const QString linha = QString::fromUtf8(f.readLine()).trimmed();
        const int sep = linha.indexOf(';');
        if (sep > 0)
            r.insert(linha.left(sep).toInt(), linha.mid(sep + 1).trimmed());
    }
    return r;
}

// Empty, or a non-negative amount as typed.
bool valido(const QString& texto)
{
    if (texto.trimmed().isEmpty())
        return true;
    const auto v = Money::parse(texto);
    return v && !v->isNegative();
}

// The return CFOPs are issued by the return road, not from a sale.
bool cfopDevolucao(int codigo) { return (codigo >= 5410 && codigo <= 5413) || (codigo >= 6410 && codigo <= 6413); }

int crtDoEmitente(Database& db)
{
    const QString regime = db.scalar("SELECT regime_tributacao FROM tab_emitente ORDER BY codigo LIMIT 1").toString().trimmed();
    return regime == QLatin1String("Regime Normal") ? 3 : 1;
}

QString ufDoEmitente(Database& db)
{
    return db.scalar("SELECT nome_uf FROM tab_emitente ORDER BY codigo LIMIT 1").toString().trimmed().toUpper();
}

// The ICMS codes the document writer knows, by regime.
const QStringList& csosnAdmitidos()
{
    static const QStringList c = {"101", "102", "103", "300", "400", "500", "900"};
    return c;
}
const QStringList& cstAdmitidos()
{
    static const QStringList c = {"00", "40", "41", "50", "60"};
    return c;
}

// The recipient's name, document and address from a row of the customer or supplier register read
// in the same column order: name, document, IE, street, number, district, complement, CEP, city, UF.
void preencheDestinatario(FormularioNFe& f, const QSqlQuery& q)
{
    f.nome = q.value(0).toString().trimmed();
    f.cnpjCpf = q.value(1).toString().trimmed();
    f.endereco = q.value(3).toString().trimmed();
    f.numero = q.value(4).toString().trimmed();
    f.bairro = q.value(5).toString().trimmed();
    f.complemento = q.value(6).toString().trimmed();
    f.cep = q.value(7).toString().trimmed();
    f.cidade = q.value(8).toString().trimmed();
    f.uf = q.value(9).toString().trimmed().toUpper();
}

// The list's next statement (or transaction) without the gap locks of the default isolation: two
// tills writing their own rows side by side in tab_produtos_temporario never wait on, nor
// deadlock with, each other. Only outside a transaction.
void semTravarVizinhos(Database& db)
{
    db.exec("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
}

}  // namespace

const QStringList& EmissaoNFe::opcoesFrete()
{
    static const QStringList o = {"Por conta do emitente", "Por conta do destinatário/remetente", "Por conta de terceiros",
                                  "Sem frete"};
    return o;
}

const QStringList& EmissaoNFe::opcoesOperacao()
{
    static const QStringList o = {"Presencial", "Não Presencial, internet", "Não se aplica"};
    return o;
}

namespace {

// "code - description" per code, a long description going on in entries without a code.
QStringList montaEntradas(const QList<int>& codigos)
{
    static const QHash<int, QString> descricoes = descricoesCfop();
    QStringList r;
    for (int codigo : codigos) {
        // 5100 heads the group of sales in the published table and has no line of its own.
        const QString descricao = codigo == 5100 ? QStringLiteral("Vendas de produção própria ou de terceiros")
                                                 : descricoes.value(codigo);
        QString resto = QString::number(codigo) + " - " + descricao;
        // Broken at a space where it can be; the continuation carries no code.
        while (resto.size() > kLarguraCfop) {
            int corte = resto.lastIndexOf(' ', kLarguraCfop);
            if (corte <= 0)
                corte = kLarguraCfop;
            r << resto.left(corte).trimmed();
            resto = resto.mid(corte).trimmed();
        }
        r << resto;
    }
    return r;
}

// The returns of purchases, as the state's table gives them for the return road.
const int kDevolucoesDeCompra[] = {201, 202, 410, 411, 412, 413, 553, 556, 661, 662, 918, 919, 921};

}  // namespace

const QStringList& EmissaoNFe::entradasCfop()
{
    static const QStringList entradas = montaEntradas(QList<int>(std::begin(kCodigosCfop), std::end(kCodigosCfop)));
    return entradas;
}

QStringList EmissaoNFe::entradasCfopDevolucao(const QString& ufFornecedor, const QString& ufEmitente)
{
    const QString uf = ufFornecedor.trimmed().toUpper();
    const bool conhecida = uf.size() == 2;
    const bool mesma = uf == ufEmitente.trimmed().toUpper();
    QList<int> codigos;
    for (int grupo : {5000, 6000}) {
        if (conhecida && (grupo == 5000) != mesma)
            continue;
        for (int c : kDevolucoesDeCompra)
            codigos << grupo + c;
    }
    return montaEntradas(codigos);
}

bool EmissaoNFe::cfopDevolucaoDeCompra(int codigo)
{
    const int grupo = codigo / 1000, resto = codigo % 1000;
    return (grupo == 5 || grupo == 6) && std::find(std::begin(kDevolucoesDeCompra), std::end(kDevolucoesDeCompra), resto) !=
                                             std::end(kDevolucoesDeCompra);
}

QString EmissaoNFe::codigoCfop(const QString& entrada)
{
    static const QRegularExpression codigo("^(\\d{4}) - ");
    const QRegularExpressionMatch m = codigo.match(entrada);
    return m.hasMatch() ? m.captured(1) : QString();
}

EmissaoNFe::EmissaoNFe(Database& db, Dialogs& dialogs, const Clock& clock, QString nomePc)
    : db_(db), dialogs_(dialogs), clock_(clock), nomePc_(std::move(nomePc))
{
}

EmissaoNFe::Abertura EmissaoNFe::abre(int venda, Money aPrazoNoPagamento)
{
    Abertura a;
    a.form.venda = venda;
    QSqlQuery q = db_.exec("SELECT COALESCE(codigo_cliente, 0), outros FROM tab_nfce WHERE numero = :n", {{":n", venda}});
    if (!q.next())
        throw BalcoraError(QString("Venda %1 não encontrada").arg(venda));
    const int cliente = q.value(0).toInt();
    const Money outros = Money::fromDb(q.value(1));
    db_.exec("UPDATE tab_nfce SET natureza_operacao = 'Venda' WHERE numero = :n", {{":n", venda}});
    // An amount on account makes the sale "Á Prazo"; an on-account amount typed at the payment
    // is booked there and the document goes "Á Vista". Either way the choice is locked.
    if (!outros.isZero()) {
        a.form.aPrazo = true;
        a.tipoVendaTravado = true;
    } else if (aPrazoNoPagamento > Money()) {
        a.form.aPrazo = false;
        a.tipoVendaTravado = true;
    }
    a.form.dadosAdicionais = db_.scalar("SELECT dados_adicionais FROM tab_config_nfe LIMIT 1").toString();
    if (cliente > 0)
        a.form = comCliente(a.form, cliente);
    return a;
}

FormularioNFe EmissaoNFe::comCliente(FormularioNFe f, int codigoCliente) const
{
    QSqlQuery q = db_.exec("SELECT nome_cli, cnpj_cpf_cli, ie_rg_cli, Endereco_cli, numero_cli, bairro_cli, complemento_cli, "
                           "cep_cli, nome_cidade_cli, nome_uf_cli, pessoa_cli FROM tab_clientes WHERE codigo_cli = :c",
                           {{":c", codigoCliente}});
    if (!q.next())
        return f;
    f.codigoCliente = codigoCliente;
    preencheDestinatario(f, q);
    // A company comes with its registration typed; anyone else is not a taxpayer.
    const QString ie = q.value(2).toString().trimmed();
    f.ie = q.value(10).toString().trimmed() == QLatin1String("J") && !ie.isEmpty() ? ie : QStringLiteral("Não Contribuinte");
    return f;
}

FormularioNFe EmissaoNFe::comTransportadora(FormularioNFe f, int codigoTransportadora) const
{
    QSqlQuery q = db_.exec("SELECT nome FROM tab_transportadora WHERE codigo = :c", {{":c", codigoTransportadora}});
    if (!q.next())
        return f;
    f.codigoTransportadora = codigoTransportadora;
    f.transportadora = q.value(0).toString().trimmed();
    return f;
}

QString EmissaoNFe::ufEmitente() const
{
    return ufDoEmitente(db_);
}

EmissaoNFe::Abertura EmissaoNFe::abreDevolucao(int numero)
{
    Abertura a;
    a.form.venda = numero;
    a.form.devolucao = true;
    a.form.natureza = QStringLiteral("Devolução");
    QSqlQuery q = db_.exec("SELECT COALESCE(codigo_fornecedor, 0) FROM tab_nfce WHERE numero = :n AND natureza_operacao = 'Devolução'",
                           {{":n", numero}});
    if (!q.next())
        throw BalcoraError(QString("Devolução %1 não encontrada").arg(numero));
    const int fornecedor = q.value(0).toInt();
    a.tipoVendaTravado = true;
    a.form.dadosAdicionais = db_.scalar("SELECT dados_adicionais FROM tab_config_nfe LIMIT 1").toString();
    if (fornecedor > 0)
        a.form = comFornecedor(a.form, fornecedor);
    return a;
}

FormularioNFe EmissaoNFe::comFornecedor(FormularioNFe f, int codigoFornecedor) const
{
    QSqlQuery q = db_.exec("SELECT nome_fantazia_fornec, cnpj_fornec, ie_fornec, Endereco_fornec, numero_fornec, bairro_fornec, "
                           "complemento_fornec, cep_fornec, nome_cidade_fornec, nome_uf_fornec FROM tab_fornecedor "
                           "WHERE codigo_fornec = :c",
                           {{":c", codigoFornecedor}});
    if (!q.next())
        return f;
    f.codigoFornecedor = codigoFornecedor;
    preencheDestinatario(f, q);
    // The supplier's registration goes into the field; "ISENTO" as such; none: not a taxpayer.
    const QString ie = q.value(2).toString().trimmed();
    f.ie = ie.isEmpty() ? QStringLiteral("Não Contribuinte") : ie.toUpper() == QLatin1String("ISENTO") ? QStringLiteral("Isento") : ie;
    return f;
}

std::optional<EmissaoNFe::Recusa> EmissaoNFe::confere(const FormularioNFe& f) const
{
    const auto recusa = [](const QString& m, const char* campo) { return std::optional(Recusa{m, QString::fromLatin1(campo)}); };
    if (f.ie.trimmed().isEmpty())
        return recusa("Digite a Inscrição Estadual ou escolha a opção ISENTO para emitir a NFE", "txtIE");
    if (f.nome.trimmed().isEmpty())
        return recusa("Pesquise e escolha o cliente para poder emitir NFE", "txtNome");
    if (f.operacao < 0 || f.operacao >= opcoesOperacao().size())
        return recusa("Digite a operação para emitir a NFE", "cbOperacao");
    if (f.cfop.trimmed().isEmpty())
        return recusa("Escolha o CFOP para emitir a NFE", "cbCFOP");
    if (f.frete < 0 || f.frete >= opcoesFrete().size())
        return recusa("Escolha o tipo de frete para emitir a NFE", "cbFrete");

    const QString ie = f.ie.trimmed();
    if (ie != u"Isento" && ie != u"Não Contribuinte") {
        const QString d = digitos(ie);
        if (d.size() < 2 || d.size() > 14 || QString(ie).remove(QRegularExpression("[0-9./ -]")).size() > 0)
            return recusa("Inscrição Estadual inválida: informe de 2 a 14 dígitos, ISENTO ou Não Contribuinte", "txtIE");
    }
    if (f.devolucao ? f.codigoFornecedor <= 0 : f.codigoCliente <= 0)
        return f.devolucao ? recusa("Pesquise e escolha o fornecedor para poder emitir a NFe de devolução", "txtNome")
                           : recusa("Pesquise e escolha o cliente para poder emitir NFE", "txtNome");
    const QString codigo = codigoCfop(f.cfop);
    if (codigo.isEmpty())
        return recusa("Escolha a linha do CFOP que começa pelo código (esta linha continua a descrição da anterior)", "cbCFOP");
    if (f.devolucao && !cfopDevolucaoDeCompra(codigo.toInt()))
        return recusa(QString("O CFOP %1 não é de devolução de compra: escolha um da lista (5202, 6202, ...)").arg(codigo), "cbCFOP");
    if (!f.devolucao && cfopDevolucao(codigo.toInt()))
        return recusa(QString("O CFOP %1 é de devolução e não pode ser usado na venda").arg(codigo), "cbCFOP");
    if (codigo == QLatin1String("5100"))
        return recusa("O CFOP 5100 é o título do grupo de vendas: escolha um código da lista (5101, 5102, ...)", "cbCFOP");
    const bool mesmaUf = f.uf.trimmed().toUpper() == ufDoEmitente(db_);
    if (codigo[0] != (mesmaUf ? QLatin1Char('5') : QLatin1Char('6')))
        return recusa(mesmaUf ? QString("O %1 é do mesmo estado do emitente: escolha um CFOP 5.xxx (escolhido %2)")
                                    .arg(f.devolucao ? "fornecedor" : "cliente", codigo)
                              : QString("O %1 é de outro estado: escolha um CFOP 6.xxx (escolhido %2)")
                                    .arg(f.devolucao ? "fornecedor" : "cliente", codigo),
                      "cbCFOP");
    const struct {
        const QString& texto;
        const char* nome;
        const char* campo;
    } numeros[] = {{f.valorFrete, "Valor Frete", "txtValorFrete"},
                   {f.pesoBruto, "Peso Bruto", "txtPesoBruto"},
                   {f.pesoLiquido, "Peso Liquído", "txtPesoLiquido"}};
    for (const auto& n : numeros)
        if (!valido(n.texto))
            return recusa(QString("%1 inválido: informe um valor numérico não negativo").arg(n.nome), n.campo);
    static const QRegularExpression inteiro("^\\d{1,15}$");
    if (!f.quantidade.trimmed().isEmpty() && !inteiro.match(f.quantidade.trimmed()).hasMatch())
        return recusa("QTD inválida: informe um número inteiro de volumes", "txtQtd");
    if (!f.placa.trimmed().isEmpty()) {
        static const QRegularExpression placa("^([A-Z]{2,3}[0-9]{4}|[A-Z]{3,4}[0-9]{3}|[A-Z0-9]{7})$");
        if (!placa.match(f.placa.trimmed().toUpper().remove('-')).hasMatch())
            return recusa("Placa inválida: informe como ABC1234 ou ABC1D23", "txtPlaca");
        if (f.codigoTransportadora <= 0 || f.frete != 0)
            return recusa("A placa só vai na NF-e com a transportadora escolhida e o frete por conta do emitente",
                          "txtTransportadora");
    }
    const QString nat = f.natureza.trimmed();
    if (nat.isEmpty() || nat.size() > 60)
        return recusa("Informe a Natureza da Operação (até 60 caracteres)", "txtNatureza");
    if (f.dadosAdicionais.size() > 5000)
        return recusa("Os Dados Adicionais têm mais de 5000 caracteres", "txtDadosAdicionais");
    return std::nullopt;
}

void EmissaoNFe::preparaLista(const FormularioNFe& f)
{
    copiaItens(db_, nomePc_, f.venda, codigoCfop(f.cfop));
}

void EmissaoNFe::copiaItens(Database& db, const QString& nomePc, int venda, const QString& cfop)
{
    semTravarVizinhos(db);
    Transaction t(db);
    db.exec("DELETE FROM tab_produtos_temporario WHERE nome_pc = :pc", {{":pc", nomePc}});
    // One row per item (a product sold on two lines keeps both rows), the fiscal data from the
    // register and the given CFOP.
    db.exec("INSERT INTO tab_produtos_temporario (item, descricao, codigo_produto, ncm, un_medida, anp, cest, cst_icms, gtin, "
            "cfop, nome_pc) "
            "SELECT i.numero_nota_id, LEFT(i.descricao_produto, 55), i.codigo_produto, p.ncm, p.un_medida, p.anp, p.cest, "
            "p.cst_icms, p.gtin, :cfop, :pc FROM tab_itens_nfce i LEFT JOIN tab_produtos p ON p.codigo_produto = i.codigo_produto "
            "WHERE i.numero_nota = :n ORDER BY i.numero_nota_id",
            {{":cfop", cfop}, {":pc", nomePc}, {":n", venda}});
    t.commit();
}

QList<EmissaoNFe::Linha> EmissaoNFe::lista() const
{
    QList<Linha> r;
    QSqlQuery q = db_.exec("SELECT item, codigo_produto, COALESCE(descricao, ''), COALESCE(ncm, ''), COALESCE(cfop, ''), "
                           "COALESCE(cst_icms, '') FROM tab_produtos_temporario WHERE nome_pc = :pc ORDER BY item",
                           {{":pc", nomePc_}});
    while (q.next())
        r.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                  q.value(4).toString(), q.value(5).toString()});
    return r;
}

void EmissaoNFe::aplica(Coluna c, const QString& valor)
{
    const QString v = valor.trimmed();
    static const QRegularExpression ncm("^(\\d{8}|00)$"), cfop("^\\d{4}$"), icms("^\\d{2,3}$");
    // Fixed column names, never from input.
    QString coluna;
    switch (c) {
    case Coluna::Ncm:
        if (!ncm.match(v).hasMatch())
            throw BalcoraError("NCM inválido: informe 8 dígitos");
        coluna = "ncm";
        break;
    case Coluna::Cfop:
        if (!cfop.match(v).hasMatch())
            throw BalcoraError("CFOP inválido: informe 4 dígitos");
        coluna = "cfop";
        break;
    case Coluna::Csosn:
        if (!icms.match(v).hasMatch())
            throw BalcoraError("CSOSN inválido: informe o código de 3 dígitos (ou o CST de 2 dígitos no Regime Normal)");
        coluna = "cst_icms";
        break;
    }
    semTravarVizinhos(db_);
    db_.exec(QString("UPDATE tab_produtos_temporario SET %1 = :v WHERE nome_pc = :pc").arg(coluna), {{":v", v}, {":pc", nomePc_}});
}

void EmissaoNFe::guardaLista(const QList<Linha>& linhas)
{
    semTravarVizinhos(db_);
    Transaction t(db_);
    for (const Linha& l : linhas)
        db_.exec("UPDATE tab_produtos_temporario SET ncm = :ncm, cfop = :cfop, cst_icms = :cst WHERE nome_pc = :pc AND item = :i",
                 {{":ncm", l.ncm.trimmed().left(8)},
                  {":cfop", l.cfop.trimmed().left(4)},
                  {":cst", l.csosn.trimmed().left(3)},
                  {":pc", nomePc_},
                  {":i", l.id}});
    t.commit();
}

std::optional<EmissaoNFe::Recusa> EmissaoNFe::confereLista(const FormularioNFe& f) const
{
    const int crt = crtDoEmitente(db_);
    const bool mesmaUf = f.uf.trimmed().toUpper() == ufDoEmitente(db_);
    static const QRegularExpression ncm("^(\\d{8}|00)$"), cfop("^\\d{4}$");
    QSqlQuery anp = db_.exec("SELECT item, anp FROM tab_produtos_temporario WHERE nome_pc = :pc", {{":pc", nomePc_}});
    QSet<qint64> combustivel;
    while (anp.next())
        if (!anp.value(1).isNull())
            combustivel.insert(anp.value(0).toLongLong());
    for (const Linha& l : lista()) {
        const QString produto = QString("Produto %1 (%2)").arg(l.codigo, l.descricao);
        if (!ncm.match(l.ncm).hasMatch())
            return Recusa{produto + ": NCM deve ter 8 dígitos", "NCM", l.id};
        if (!cfop.match(l.cfop).hasMatch())
            return Recusa{produto + ": CFOP deve ter 4 dígitos", "CFOP", l.id};
        if (l.cfop[0] != (mesmaUf ? QLatin1Char('5') : QLatin1Char('6')))
            return Recusa{QString("%1: CFOP %2 não serve para um %3 %4")
                              .arg(produto, l.cfop, f.devolucao ? "fornecedor" : "cliente", mesmaUf ? "do mesmo estado" : "de outro estado"),
                          "CFOP", l.id};
        if (f.devolucao && !cfopDevolucaoDeCompra(l.cfop.toInt()))
            return Recusa{QString("%1: o CFOP %2 não é de devolução de compra").arg(produto, l.cfop), "CFOP", l.id};
        if (!f.devolucao && cfopDevolucao(l.cfop.toInt()))
            return Recusa{QString("%1: o CFOP %2 é de devolução").arg(produto, l.cfop), "CFOP", l.id};
        if (combustivel.contains(l.id))
            continue;  // fuel goes under CST 61
        if (crt == 3 && !cstAdmitidos().contains(l.csosn))
            return Recusa{QString("%1: no Regime Normal informe o CST do ICMS (%2), não \"%3\"")
                              .arg(produto, cstAdmitidos().join(", "), l.csosn),
                          "CSOSN", l.id};
        if (crt != 3 && !csosnAdmitidos().contains(l.csosn))
            return Recusa{QString("%1: no Simples Nacional informe o CSOSN (%2), não \"%3\"")
                              .arg(produto, csosnAdmitidos().join(", "), l.csosn),
                          "CSOSN", l.id};
    }
    return std::nullopt;
}

void EmissaoNFe::limpaLista()
{
    semTravarVizinhos(db_);
    db_.exec("DELETE FROM tab_produtos_temporario WHERE nome_pc = :pc", {{":pc", nomePc_}});
}

EmissaoNFe::Resultado EmissaoNFe::emite(const FormularioNFe& f, const certificados::Certificado& certificado,
                                        const sefaz::Ajustes& ajustes)
{
    const Configuracao cfg = le(db_, Modelo::NFe);
    const int venda = f.venda;
    const auto aviso = [&](const QString& texto) { dialogs_.message(texto, MessageIcon::Warning, "Aviso!"); };
    // What the row goes back to when there is no document: a receipt, or a return to issue again.
    const QString semDocumento = f.devolucao ? QStringLiteral("Não emitida") : QStringLiteral("Cupom não fiscal");
    const auto naoEmitida = [&] {
        db_.exec("UPDATE tab_nfce SET tipopedido = :t, NFecancelado = 0 WHERE numero = :n", {{":t", semDocumento}, {":n", venda}});
        return Resultado{Tipo::NaoEmitida, 0, {}};
    };
    // A return has one NF-e: one already authorised, or sent and waiting for the query, is not
    // issued again.
    if (f.devolucao && db_.hasRow("SELECT 1 FROM tab_envio_fiscal WHERE venda = :n AND modelo = 55 "
                                  "AND situacao IN ('autorizado', 'sem_resposta', 'nao_enviado', 'denegado') LIMIT 1",
                                  {{":n", venda}})) {
        aviso("Esta devolução já tem uma NF-e enviada à SEFAZ: consulte-a em \"NFC-e pendentes\" antes de emitir outra");
        return Resultado{Tipo::NaoEmitida, 0, {}};
    }
    // The sale gets the recipient and the form's header; then the document is made and checked
    // before any number is taken.
    const QDateTime emissao = DocumentoVenda::agora(clock_);
    static const char* const fretes[] = {"Por conta do emitente", "Por conta do destinatário/remetente", "Por conta de terceiros",
                                         "Sem frete"};
    db_.exec("UPDATE tab_nfce SET codigo_cliente = :c, codigo_fornecedor = :forn, nome_cliente = :nome, natureza_operacao = :nat, "
             "tipo_venda = :tv, "
             "operacao = :op, cfop = :cfop, frete_por_conta = :fr, transportadora = :tr, codigo_transportadora = :ct, "
             "placa = :pl, qtd = :q, especie = :es, peso_bruto = :pb, peso_liquido = :pliq, dados_adicionais = :da, "
             "valor_frete = :vf WHERE numero = :n",
             {{":c", !f.devolucao && f.codigoCliente > 0 ? QVariant(f.codigoCliente) : QVariant()},
              {":forn", f.devolucao && f.codigoFornecedor > 0 ? QVariant(f.codigoFornecedor) : QVariant()},
              {":nome", f.nome.trimmed().left(55)},
              {":nat", f.devolucao ? QStringLiteral("Devolução") : f.natureza.trimmed().left(60)},
              {":tv", f.devolucao ? QVariant() : QVariant(f.aPrazo ? "Á Prazo" : "Á Vista")},
              {":op", f.operacao >= 0 && f.operacao < 3 ? opcoesOperacao()[f.operacao] : QString()},
              {":cfop", codigoCfop(f.cfop)},
              {":fr", f.frete >= 0 && f.frete < 4 ? QString(fretes[f.frete]) : QString()},
              {":tr", f.transportadora.trimmed().left(55)},
              {":ct", f.codigoTransportadora > 0 ? QString::number(f.codigoTransportadora) : QString()},
              {":pl", f.placa.trimmed().toUpper().left(8)},
              {":q", f.quantidade.trimmed().left(10)},
              {":es", f.especie.trimmed().left(30)},
              {":pb", f.pesoBruto.trimmed().left(15)},
              {":pliq", f.pesoLiquido.trimmed().left(15)},
              {":da", f.dadosAdicionais.left(5000)},
              {":vf", Money::parse(f.valorFrete).value_or(Money()).toDb(2)},
              {":n", venda}});

    nfe::Regras::Parametros regras;
    regras.relogio = &clock_;
    DocumentoVenda::EntradaNFe e;
    e.base.numeroVenda = venda;
    e.base.tpAmb = cfg.tpAmb;
    e.base.serie = cfg.serie;
    e.base.emissao = emissao;
    e.base.mensagem = cfg.mensagem;
    e.base.contador = cfg.cnpjContador;
    e.base.responsavelTecnico = nfe::Padroes::responsavelTecnico();
    e.base.verProc = QStringLiteral("Balcora " BALCORA_VERSION);
    e.form = f;
    e.nomePc = nomePc_;
    nfe::Documento doc;
    try {
        if (const auto r = confere(f))
            throw BalcoraError(r->mensagem);
        if (const auto r = confereLista(f))
            throw BalcoraError(r->mensagem);
        doc = DocumentoVenda::nfe(db_, e);
        nfe::Regras::exige(doc, regras);
        certificado.verifica(cfg.cnpjEmitente, clock_.now());
    } catch (const DbError&) {
        throw;
    } catch (const BalcoraError& erro) {
        aviso(erro.text());
        return naoEmitida();
    }
    TransmissaoNFe::Passos passos;
    passos.venda = venda;
    passos.devolveNumero = f.devolucao;
    passos.assinado = [&](const QString& chave) {
        db_.exec("UPDATE tab_nfce SET tipopedido = :t, NFecancelado = 0, arquivo_trasmitido = :c, hora = :h WHERE numero = :n",
                 {{":t", f.devolucao ? QStringLiteral("Não emitida") : QStringLiteral("NFe")},
                  {":c", chave},
                  {":h", emissao.time().toString("hh:mm:ss")},
                  {":n", venda}});
    };
    passos.autorizado = [&](int numero, const QString& chave, const QByteArray& proc) {
        db_.exec("UPDATE tab_nfce SET numeroNFe = :num, NFecancelado = 0, `XML` = :x, arquivo_trasmitido = :c, tipopedido = :t "
                 "WHERE numero = :n",
                 {{":num", numero},
                  {":x", proc},
                  {":c", chave},
                  {":t", f.devolucao ? QStringLiteral("Devolucao") : QStringLiteral("NFe")},
                  {":n", venda}});
    };
    passos.semDocumento = [&] {
        db_.exec("UPDATE tab_nfce SET tipopedido = :t, NFecancelado = 0, arquivo_trasmitido = NULL WHERE numero = :n",
                 {{":t", semDocumento}, {":n", venda}});
    };
    const Resultado r = TransmissaoNFe::envia(db_, dialogs_, cfg, doc, regras, certificado, ajustes, passos);
    if (r.tipo == Tipo::Autorizada || r.tipo == Tipo::Denegada)
        limpaLista();
    return r;
}
