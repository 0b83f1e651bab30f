/*
 * Holds one stock entry in memory and writes it to the database in a single transaction. Entrada
 * opens it; lines are typed through LancarItem or read from an NF-e by ImportarXml, which is
 * refused once there are lines. Salvar checks the entry, puts its questions to the user and hands
 * the answers to grava, one decision for each line in the same order. On success the entry is
 * cleared and closed; on a refusal it stays open for correction. ApagarEntrada takes a saved entry
 * out again, with its stock and its bill.
 */
#include "stock/EntradaEstoque.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Like.h"
#include "db/Database.h"
#include "fiscal/nfe/Leitor.h"
#include "fiscal/nfe/Xml.h"
#include "registers/Produtos.h"

#include <QFile>

#include <QRegularExpression>

namespace {

// MySQL server codes, compared with DbError::nativeCode() in Salvar.
constexpr int kDeadlock = 1213;
constexpr int kChaveDuplicada = 1062;
// Digits before the decimal point of the columns written.
constexpr int kDigitosPreco = 8;      // decimal(10,2): preco_compra_entrada, preco_compra
constexpr int kDigitosSubTotal = 13;  // decimal(15,2)
constexpr int kDigitosQtd = 9;        // decimal(12,3)

// The note number is taken: found inside the saving transaction.
struct NotaDuplicada {};

// Gives the column NULL instead of an empty text; a typed entry, for one, has no chave_nfe.
QVariant textoOuNulo(const QString& s)
{
    return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

// Multiplies with an overflow check, so a huge value in a note raises an error instead of wrapping
// round to a wrong cost.
__int128 vezes(__int128 a, __int128 b)
{
    __int128 r;
    if (__builtin_mul_overflow(a, b, &r))
        throw ValorForaDoLimite("O valor é grande demais para ser calculado ou gravado");
    return r;
}

__int128 potencia10(int n)
{
    __int128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

}  // namespace

EntradaEstoque::EntradaEstoque(Database& db, Dialogs& dialogs, const Clock& clock)
    : db_(db), dialogs_(dialogs), clock_(clock)
{
}

// Keeps only letters and digits, in upper case: "12.3a-4" becomes "123A4". The SQL that searches
// tab_fornecedor strips cnpj_fornec in the same way, so the two must change together or registered
// suppliers are no longer found.
QString EntradaEstoque::documento(const QString& cnpjCpf)
{
    QString r;
    for (QChar c : cnpjCpf.toUpper())
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'))
            r += c;
    return r;
}

// The cost of one unit with its share of taxes, freight and discount. For vUnCom 10.50 (digits
// 1050, 2 places), qCom 4 and extras 2.00: n = 1050·100·40000 + 20000·100·100 = 4,400,000,000,
// divided by 100·40000 gives 1100 cents, or 11.00.
Money EntradaEstoque::custoUnitario(const nfe::Item& item, const nfe::ItemLido& x)
{
    // Can be negative when the discount outweighs the rest; an item without IPI counts it as zero.
    const Money extras = (item.IPI ? item.IPI->vIPI : Money()) + x.vICMSST + x.vFCPST + x.vII + item.vFrete + item.vSeg +
                         item.vOutro - item.vDesc;
    // The quantity is a divisor below, so it must be positive.
    if (item.qCom.units() <= 0)
        throw BalcoraError("Quantidade inválida no item " + item.xProd);
    // vUnCom/10^k + extras/qCom, to the cent: (vUnCom·100·qCom + extras·100·10^k) / (10^k·qCom),
    // with qCom and extras both in ten-thousandths.
    const __int128 escala = potencia10(x.vUnCom.casas);
    const __int128 n = vezes(vezes(x.vUnCom.digitos, 100), item.qCom.units()) + vezes(vezes(extras.units(), 100), escala);
    // Everything is brought to one fraction first, so rounding happens only once.
    const int64_t centavos = divideArredondado(n, vezes(escala, item.qCom.units()));
    return Money::fromUnits(centavos * 100);
}

// Empties the entry but leaves aberta_ alone: each caller sets it to what it needs.
void EntradaEstoque::limpa()
{
    verifica = false;
    total_entrada = Money();
    data_entrada = QDate();
    for (QString* s : {&cnpjFornec, &ieFornec, &enderecoFornec, &numeroFornec, &complementoFornec, &bairroFornec,
                       &cepFornec, &telFornec, &municipioFornec, &codigoMunicipioFornec, &ufFornec, &codigoUfFornec,
                       &notaImportada, &fornecedorImportado, &chave_nfe})
        s->clear();
    valorNota = Money();
    duplicatas.clear();
    linhas_.clear();
}

void EntradaEstoque::Entrada()
{
    limpa();
    aberta_ = true;
    // The date is taken at opening and reused by grava, so an entry saved after midnight still
    // carries the day it was started.
    data_entrada = clock_.today();
}

void EntradaEstoque::Cancelar()
{
    limpa();
    aberta_ = false;
}

// Summed afresh from the lines after each change, so the total cannot drift from them.
void EntradaEstoque::recalcula()
{
    total_entrada = Money();
    for (const Linha& l : linhas_)
        total_entrada += l.subTotal;
}

// Returns the field the user must correct, after telling them why; Campo::Nenhum means the line
// was added. The texts are checked before the database is asked for the product.
EntradaEstoque::Campo EntradaEstoque::LancarItem(const QString& codigoProduto, const QString& qtd, const QString& custo)
{
    if (codigoProduto.trimmed().isEmpty()) {
        dialogs_.info("Informe um produto");
        return Campo::Produto;
    }
    const auto q = Quantidade::parse(qtd);
    if (!q || q->milesimos() <= 0 || !q->cabe(kDigitosQtd)) {
        dialogs_.info("Informe a quantidade de entrada do produto");
        return Campo::Quantidade;
    }
    const auto c = Money::parse(custo);
    // Rounded before the test: a cost of 0.004 becomes zero cents and is refused.
    if (!c || c->roundedCents().units() <= 0 || !c->cabe(kDigitosPreco)) {
        dialogs_.info("Informe o preço de compra do produto");
        return Campo::Custo;
    }
    QSqlQuery p = Produtos::PorCodigo(db_, codigoProduto.trimmed());
    if (!p.next()) {
        dialogs_.info("Informe um produto");
        return Campo::Produto;
    }
    Linha l;
    // The code comes from the record found, not from the typed text.
    l.codproduto = p.value("codigo_produto").toString();
    l.descricao = p.value("descricao").toString();
    l.quantidade = *q;
    l.preco = c->roundedCents();
    l.subTotal = l.preco.vezes(*q);
    // Quantity and cost may each fit their column while their product does not: 99999999.00 times
    // 999999999 needs 17 digits before the point, and the column has 13.
    if (!l.subTotal.cabe(kDigitosSubTotal)) {
        dialogs_.info("Informe a quantidade de entrada do produto");
        return Campo::Quantidade;
    }
    linhas_ << l;
    recalcula();
    // Marks the entry as a manual one, which makes ImportarXml refuse.
    verifica = true;
    return Campo::Nenhum;
}

void EntradaEstoque::ExcluirItem(int linha)
{
    // An index outside the list, such as -1 for no selection, changes nothing.
    if (linha < 0 || linha >= linhas_.size())
        return;
    linhas_.removeAt(linha);
    recalcula();
    // With the last line gone the entry no longer counts as manual, and an XML can be imported
    // again.
    if (linhas_.isEmpty())
        verifica = false;
}

std::optional<int> EntradaEstoque::entradaDaChave(const QString& chave)
{
    const QVariant v = db_.scalar("SELECT cod_master FROM tab_entrada_masster WHERE chave_nfe = :pChave", {{":pChave", chave}});
    return v.isNull() ? std::nullopt : std::optional(v.toInt());
}

// One match is enough to know that the number is taken, hence LIMIT 1.
std::optional<int> EntradaEstoque::entradaDoNumero(const QString& nota)
{
    const QVariant v =
        db_.scalar("SELECT cod_master FROM tab_entrada_masster WHERE nota_entrada = :pNota LIMIT 1", {{":pNota", nota}});
    return v.isNull() ? std::nullopt : std::optional(v.toInt());
}

// The three overloads form a chain: this one asks for the file, the next reads its bytes, the last
// interprets them. A cancelled dialog returns false without a message.
bool EntradaEstoque::ImportarXml()
{
    const QString caminho = dialogs_.chooseOpenFile("Importar XML", QString(), "XML da NF-e (*.xml *.XML);;Todos (*)");
    if (caminho.isEmpty())
        return false;
    return ImportarXml(caminho);
}

bool EntradaEstoque::ImportarXml(const QString& caminho)
{
    QByteArray xml;
    try {
        QFile f(caminho);
        if (!f.open(QIODevice::ReadOnly))
            throw BalcoraError("Não foi possível abrir o arquivo " + caminho);
        // Tested before readAll, so an oversized file is never loaded into memory.
        if (f.size() > nfe::Xml::TamanhoMaximo)
            throw BalcoraError(QString("Arquivo XML muito grande (%1 bytes)").arg(f.size()));
        xml = f.readAll();
    } catch (const BalcoraError& e) {
        dialogs_.info(e.text());
        return false;
    }
    return ImportarXml(xml);
}

// Everything is first read into local variables. A note that cannot be read, has a value out of
// range or was already entered returns false with the entry as it was; only after those checks are
// the members filled.
bool EntradaEstoque::ImportarXml(const QByteArray& xml)
{
    if (verifica) {
        dialogs_.info("Você já iniciou uma entrada manual, para ler um XML cancele esta entrada");
        return false;
    }
    // Needs an open entry with no lines; a second import over the first is refused here as well.
    if (!aberta_ || !linhas_.isEmpty())
        return false;
    nfe::NotaLida nota;
    QList<Linha> novas;
    try {
        nota = nfe::Leitor::leCompra(xml);
        for (int k = 0; k < nota.doc.det.size(); ++k) {
            const nfe::Item& i = nota.doc.det[k];
            Linha l;
            l.codigoFornecedor = i.cProd.trimmed().left(60);
            l.descricao = i.xProd.simplified().left(255);
            // From ten-thousandths to the thousandths kept in stock: 1.2346 is 12346 units and
            // becomes 1235, or 1.235. A quantity of 0.0004 rounds to zero and is refused below.
            l.quantidade = Quantidade::fromMilesimos(divideArredondado(i.qCom.units(), 10));
            if (l.quantidade.milesimos() <= 0 || !l.quantidade.cabe(kDigitosQtd))
                throw BalcoraError(QString("Quantidade do item %1 (%2) fora do que o estoque guarda").arg(k + 1).arg(l.descricao));
            l.preco = custoUnitario(i, nota.itens[k]);
            // Built from the item's own total, not from the rounded unit cost times the quantity.
            // Three units worth 10.00 have a cost of 3.33, yet the line keeps 10.00 instead of
            // 9.99.
            l.subTotal = (i.vProd + (i.IPI ? i.IPI->vIPI : Money()) + nota.itens[k].vICMSST + nota.itens[k].vFCPST +
                          nota.itens[k].vII + i.vFrete + i.vSeg + i.vOutro - i.vDesc)
                             .roundedCents();
            if (l.preco.isNegative() || l.subTotal.isNegative())
                throw BalcoraError(QString("O desconto do item %1 (%2) é maior que o seu valor").arg(k + 1).arg(l.descricao));
            if (!l.preco.cabe(kDigitosPreco) || !l.subTotal.cabe(kDigitosSubTotal))
                throw BalcoraError(QString("Valor do item %1 (%2) grande demais").arg(k + 1).arg(l.descricao));
            // A code that fails the GTIN check is kept as empty, so later steps identify the item
            // by the supplier's code instead.
            l.gtin = Casamento::gtinValido(i.cEAN.trimmed()) ? i.cEAN.trimmed() : QString();
            l.ncm = i.NCM.trimmed();
            l.cest = i.CEST.trimmed();
            l.unidade = i.uCom.trimmed().toUpper();
            // Without a match codproduto stays empty, and Salvar then looks again and asks whether
            // to register the product.
            if (const auto p = Casamento::produtoDoItem(db_, i)) {
                l.codproduto = p->codigoProduto;
                l.achado = p->como;
            }
            novas << l;
        }
        if (!nota.doc.total.vNF.cabe(kDigitosSubTotal))
            throw BalcoraError("Valor total da NF-e grande demais");
    } catch (const DbError&) {
        // Database failures go up to the caller; errors about the note itself are shown and end in
        // false.
        throw;
    } catch (const BalcoraError& e) {
        dialogs_.info(e.text());
        return false;
    }
    if (const auto cod = entradaDaChave(nota.doc.chave)) {
        dialogs_.info(QString("Esta NF-e já foi lançada na entrada Nº %1").arg(*cod));
        return false;
    }

    const nfe::Emitente& e = nota.doc.emitente;
    // An issuer without a CNPJ is identified by its CPF.
    cnpjFornec = e.CNPJ.isEmpty() ? e.CPF : e.CNPJ;
    ieFornec = e.IE;
    enderecoFornec = e.enderEmit.xLgr;
    numeroFornec = e.enderEmit.nro;
    complementoFornec = e.enderEmit.xCpl;
    bairroFornec = e.enderEmit.xBairro;
    // Puts back a leading zero that was lost: "1234567" becomes "01234567".
    cepFornec = e.enderEmit.CEP.size() == 7 ? "0" + e.enderEmit.CEP : e.enderEmit.CEP;
    telFornec = e.enderEmit.fone;
    municipioFornec = e.enderEmit.xMun;
    codigoMunicipioFornec = e.enderEmit.cMun;
    ufFornec = e.enderEmit.UF;
    codigoUfFornec = QString::number(nota.doc.ide.cUF);
    notaImportada = QString::number(nota.doc.ide.nNF);
    chave_nfe = nota.doc.chave;
    valorNota = nota.doc.total.vNF;
    // A note without billing data brings no instalments.
    duplicatas = nota.doc.cobr ? nota.doc.cobr->dup : QList<nfe::Duplicata>();
    // The supplier as registered when its document is on file; else the issuer's name.
    QSqlQuery f = db_.exec("SELECT nome_fantazia_fornec FROM tab_fornecedor WHERE cnpj_fornec IS NOT NULL AND "
                           "UPPER(REGEXP_REPLACE(cnpj_fornec, '[^0-9A-Za-z]', '')) = :pDoc ORDER BY codigo_fornec LIMIT 1",
                           {{":pDoc", documento(cnpjFornec)}});
    // A registered supplier whose name is blank also falls back to the issuer's name, cut to the
    // 55 characters grava stores for a supplier.
    fornecedorImportado = f.next() && !f.value(0).toString().trimmed().isEmpty() ? f.value(0).toString().trimmed()
                                                                                : e.xNome.simplified().left(55);
    // verifica is not set here: it marks typed lines only.
    linhas_ = novas;
    recalcula();
    return true;
}

// Runs in a fixed order: checks, a new search for unmatched products, the questions, then the
// write. r.foco names the field to correct, and r.salvo is filled only when the entry was written.
EntradaEstoque::Resultado EntradaEstoque::Salvar(const QString& notaDigitada, const QString& fornecedorDigitado,
                                                 bool ajustarPreco)
{
    Resultado r;
    const QString nota = notaDigitada.trimmed();
    const QString fornecedor = fornecedorDigitado.trimmed();
    if (nota.isEmpty()) {
        dialogs_.info("Informe o numero da nota");
        r.foco = Campo::Nota;
        return r;
    }
    if (nota.size() > 255) {
        dialogs_.info("O numero da nota aceita no máximo 255 caracteres");
        r.foco = Campo::Nota;
        return r;
    }
    if (fornecedor.size() > 100) {
        dialogs_.info("O nome do fornecedor aceita no máximo 100 caracteres");
        r.foco = Campo::Fornecedor;
        return r;
    }
    if (linhas_.isEmpty()) {
        dialogs_.info("Nenhum item foi lançado nesta entrada");
        r.foco = Campo::Produto;
        return r;
    }
    // An early answer that spares the user the questions below. It holds no lock, so grava repeats
    // the test inside its transaction.
    if (entradaDoNumero(nota)) {
        dialogs_.info("Já existe uma entrada com este numero de nota");
        r.foco = Campo::Nota;
        return r;
    }
    if (importada()) {
        if (const auto cod = entradaDaChave(chave_nfe)) {
            dialogs_.info(QString("Esta NF-e já foi lançada na entrada Nº %1").arg(*cod));
            return r;
        }
    }

    // Lines whose product was registered since they were read find it now.
    for (Linha& l : linhas_) {
        if (!l.codproduto.isEmpty())
            continue;
        // Only these three fields of the item are kept on the line, so the search can use nothing
        // else. grava rebuilds the item in the same way.
        nfe::Item i;
        i.cEAN = l.gtin;
        i.xProd = l.descricao;
        i.cProd = l.codigoFornecedor;
        if (const auto p = Casamento::produtoDoItem(db_, i)) {
            l.codproduto = p->codigoProduto;
            l.achado = p->como;
        }
    }

    // Every question before anything is written. An item that appears on several lines is asked
    // about once.
    QList<Decisao> decisoes;
    QHash<QString, int> perguntado;  // the item's GTIN or supplier code -> its first line
    for (int k = 0; k < linhas_.size(); ++k) {
        const Linha& l = linhas_[k];
        Decisao d;
        if (l.codproduto.isEmpty()) {
            // The prefixes keep the two kinds of code apart: GTIN 789 gives "g789" and supplier
            // code 789 gives "c789|" plus the description.
            const QString chave = !l.gtin.isEmpty() ? "g" + l.gtin : "c" + l.codigoFornecedor + "|" + l.descricao;
            if (perguntado.contains(chave)) {
                d = decisoes[perguntado.value(chave)];
            } else {
                perguntado.insert(chave, k);
                if (dialogs_.askYesNo("O produto " + l.descricao + " parece não estar cadastrado, deseja cadastrar agora ?",
                                      "Aviso!")) {
                    // Repeats until the price is valid or the dialog is cancelled. After a cancel
                    // cadastra stays false, and the line is saved without a product and without
                    // touching stock.
                    for (;;) {
                        const auto t = dialogs_.askText("Preço", "Informe o preço de venda do produto " + l.descricao);
                        if (!t)
                            break;
                        const auto p = Money::parse(*t);
                        if (p && p->roundedCents().units() > 0 && p->cabe(12)) {
                            d.cadastra = true;
                            d.preco = p->roundedCents();
                            break;
                        }
                    }
                }
            }
        }
        // Added for lines with a product too, since grava reads decisoes by line index.
        decisoes << d;
    }
    // Asked before the transaction starts, so no lock is held while a dialog waits for the user.
    const bool lancaConta = dialogs_.askYesNo("Deseja lançar no contas a pagar ?", "Aviso!");

    QStringList cadastrados;
    int cod = 0;
    for (int tentativa = 1;; ++tentativa) {
        // Names from a failed attempt refer to products that were undone with it.
        cadastrados.clear();
        try {
            cod = grava(nota, fornecedor, ajustarPreco, decisoes, lancaConta, cadastrados);
            break;
        } catch (const NotaDuplicada&) {
            dialogs_.info("Já existe uma entrada com este numero de nota");
            r.foco = Campo::Nota;
            return r;
        } catch (const DbError& e) {
            // At most three attempts; a deadlock on the third is passed on to the caller.
            if (e.nativeCode() == kDeadlock && tentativa < 3)
                continue;  // another till saved at the same moment; the server undid this attempt
            // The key may have been saved by another till after the check above. The error is
            // explained this way only if the key is now found; any other duplicate is thrown on.
            if (e.nativeCode() == kChaveDuplicada && importada()) {
                if (const auto outra = entradaDaChave(chave_nfe)) {
                    dialogs_.info(QString("Esta NF-e já foi lançada na entrada Nº %1").arg(*outra));
                    return r;
                }
            }
            throw;
        }
    }

    Salvo s;
    s.cod_master = cod;
    s.fornecedor = fornecedor.isEmpty() ? QStringLiteral("CREDOR NÃO INFORMADO") : fornecedor;
    s.nota = nota;
    s.contaLancada = lancaConta;
    s.produtosCadastrados = cadastrados;
    // Shown only after grava has committed, so a product is never announced and then undone.
    for (const QString& d : cadastrados)
        dialogs_.info("Produto " + d + " cadastrado com sucesso");
    limpa();
    aberta_ = false;
    r.salvo = s;
    return r;
}

// Writes the supplier, the entry, the products, the lines and the bill in one transaction,
// committed at the very end. An exception on the way leaves before the commit, and Salvar decides
// whether to try again. Returns the new cod_master.
int EntradaEstoque::grava(const QString& nota, const QString& fornecedor, bool ajustarPreco,
                          const QList<Decisao>& decisoes, bool lancaConta, QStringList& cadastrados)
{
    const QString credor = fornecedor.isEmpty() ? QStringLiteral("CREDOR NÃO INFORMADO") : fornecedor;
    const QDate hoje = data_entrada.isValid() ? data_entrada : clock_.today();
    Transaction tx(db_);
    // The note number on its index, locked until the end: another till saving the same number
    // waits here and then finds this one.
    if (db_.hasRow("SELECT cod_master FROM tab_entrada_masster WHERE nota_entrada = :pNota FOR UPDATE", {{":pNota", nota}}))
        throw NotaDuplicada{};

    // Only an NF-e brings a supplier: found by its document, registered when missing.
    if (importada() && !documento(cnpjFornec).isEmpty()) {
        const bool existe = db_.hasRow("SELECT codigo_fornec FROM tab_fornecedor WHERE cnpj_fornec IS NOT NULL AND "
                                       "UPPER(REGEXP_REPLACE(cnpj_fornec, '[^0-9A-Za-z]', '')) = :pDoc LIMIT 1",
                                       {{":pDoc", documento(cnpjFornec)}});
        if (!existe) {
            bool ok = false;
            // A city code that is not a number is stored as NULL, not as zero.
            const int cMun = codigoMunicipioFornec.toInt(&ok);
            const int cUf = codigoUfFornec.toInt();
            db_.exec("INSERT INTO tab_fornecedor (nome_fantazia_fornec, razao_social_fornec, Endereco_fornec, cnpj_fornec, "
                     "ie_fornec, tel_fornec, cep_fornec, codigo_cidade_fornec, nome_cidade_fornec, codigo_uf_fornec, "
                     "bairro_fornec, numero_fornec, complemento_fornec, nome_uf_fornec) VALUES (:pNome, :pRazao, :pEnd, "
                     ":pDoc, :pIe, :pTel, :pCep, :pCodCid, :pCidade, :pCodUf, :pBairro, :pNumero, :pCompl, :pUf)",
                     {{":pNome", credor.left(55)},
                      {":pRazao", credor.left(55)},
                      {":pEnd", enderecoFornec.left(55)},
                      {":pDoc", documento(cnpjFornec).left(20)},
                      {":pIe", ieFornec.left(55)},
                      {":pTel", telFornec.left(255)},
                      {":pCep", cepFornec.left(9)},
                      {":pCodCid", ok ? QVariant(cMun) : QVariant(QMetaType::fromType<int>())},
                      {":pCidade", municipioFornec.left(55)},
                      {":pCodUf", cUf > 0 ? QVariant(cUf) : QVariant(QMetaType::fromType<int>())},
                      {":pBairro", bairroFornec.left(55)},
                      {":pNumero", numeroFornec.left(10)},
                      {":pCompl", complementoFornec.left(55)},
                      {":pUf", ufFornec.left(2)}});
        }
    }

    // The total is the sum of the lines, even for an NF-e; the note's own value is used for the
    // bill further down.
    db_.exec("INSERT INTO tab_entrada_masster (data_entrada, fornecedor, nota_entrada, valor_Total_nota, chave_nfe) "
             "VALUES (:pData, :pFornec, :pNota, :pTotal, :pChave)",
             {{":pData", hoje}, {":pFornec", credor}, {":pNota", nota}, {":pTotal", total_entrada.toDb(2)},
              {":pChave", textoOuNulo(chave_nfe)}});
    // Must follow the insert directly: a later insert on this connection would replace the id.
    // Inserts made by other connections do not affect it.
    const int cod = db_.scalar("SELECT LAST_INSERT_ID()").toInt();

    const Produtos::PadraoIbsCbs padrao = Produtos::padraoIbsCbs(db_);
    for (int k = 0; k < linhas_.size(); ++k) {
        const Linha& l = linhas_[k];
        QString codigo = l.codproduto;
        bool criado = false;
        // A line without a product that the user chose not to register skips both this block and
        // the stock update, and gets only its detail row.
        if (codigo.isEmpty() && decisoes[k].cadastra) {
            // Registered by an earlier line of this entry (or by another till meanwhile)?
            nfe::Item i;
            i.cEAN = l.gtin;
            i.xProd = l.descricao;
            i.cProd = l.codigoFornecedor;
            // With the product found, criado stays false and the update below adds the stock. Two
            // lines of 5 and 3 of a new item thus insert it with 5 and raise it to 8.
            if (const auto p = Casamento::produtoDoItem(db_, i)) {
                codigo = p->codigoProduto;
            } else {
                // The GTIN when it fits the code, else the supplier's code when it fits and is free,
                // else a generated one.
                const auto livre = [this](const QString& c) {
                    return !db_.hasRow("SELECT 1 FROM tab_produtos WHERE codigo_produto = :pCod", {{":pCod", c}});
                };
                // Product codes take up to 13 characters here, so a 14-digit GTIN goes to the gtin
                // column but cannot be the code.
                if (!l.gtin.isEmpty() && l.gtin.size() <= 13 && livre(l.gtin))
                    codigo = l.gtin;
                else if (!l.codigoFornecedor.isEmpty() && l.codigoFornecedor.size() <= 13 && livre(l.codigoFornecedor))
                    codigo = l.codigoFornecedor;
                else
                    codigo = Produtos::GeraCodigo(db_, clock_);
                // Without a GTIN of its own the product gets its generated code as gtin; when the
                // supplier's code became the product code, the column stays NULL.
                const QString gtin = !l.gtin.isEmpty() ? l.gtin : (codigo != l.codigoFornecedor ? codigo : QString());
                // Stays zero when the cost is zero, or when the margin is out of range or too wide
                // for its column; the product is registered all the same.
                QVariant margem = "0";
                if (l.preco.units() > 0) {
                    try {
                        const Money m = Produtos::margem(decisoes[k].preco, l.preco);
                        if (m.cabe(8))
                            margem = m.toDb(2);
                    } catch (const ValorForaDoLimite&) {
                    }
                }
                // An NCM without exactly eight digits, or a CEST without exactly seven, is stored
                // as NULL. A unit that is empty or longer than three characters becomes "UN"
                // below.
                static const QRegularExpression oitoDigitos("^[0-9]{8}$"), seteDigitos("^[0-9]{7}$");
                db_.exec("INSERT INTO tab_produtos (codigo_produto, descricao, preco, estoque, preco_compra, margem_lucro, "
                         "nome_fornec, gtin, ncm, cest, un_medida, cst_ibscbs, cclasstrib) VALUES (:pCod, :pDesc, :pPreco, "
                         ":pEstoque, :pCusto, :pMargem, :pFornec, :pGtin, :pNcm, :pCest, :pUn, :pCstIbs, :pClasse)",
                         {{":pCod", codigo},
                          {":pDesc", l.descricao.toUpper().left(55)},
                          {":pPreco", decisoes[k].preco.toDb(2)},
                          {":pEstoque", l.quantidade.toDb()},
                          {":pCusto", l.preco.toDb(2)},
                          {":pMargem", margem},
                          {":pFornec", textoOuNulo(fornecedor.left(255))},
                          {":pGtin", textoOuNulo(gtin)},
                          {":pNcm", textoOuNulo(oitoDigitos.match(l.ncm).hasMatch() ? l.ncm : QString())},
                          {":pCest", textoOuNulo(seteDigitos.match(l.cest).hasMatch() ? l.cest : QString())},
                          {":pUn", !l.unidade.isEmpty() && l.unidade.size() <= 3 ? l.unidade : QStringLiteral("UN")},
                          {":pCstIbs", textoOuNulo(padrao.cst)},
                          {":pClasse", textoOuNulo(padrao.cClassTrib)}});
                cadastrados << l.descricao.toUpper().left(55);
                criado = true;  // with its stock, cost and supplier
            }
        }
        if (!codigo.isEmpty() && !criado) {
            // Stock added in the statement itself: a till selling the product meanwhile loses nothing.
            QString sql = "UPDATE tab_produtos SET estoque = COALESCE(estoque, 0) + :pQtd, preco_compra = :pCusto";
            QVariantMap p{{":pQtd", l.quantidade.toDb()}, {":pCusto", l.preco.toDb(2)}, {":pCod", codigo}};
            // Without a supplier typed, the product keeps the one it has.
            if (!fornecedor.isEmpty()) {
                sql += ", nome_fornec = :pFornec";
                p.insert(":pFornec", fornecedor.left(255));
            }
            if (ajustarPreco) {
                // Only a product with a margin of its own: one without is not put up for sale at cost.
                const QVariant margem =
                    db_.scalar("SELECT margem_lucro FROM tab_produtos WHERE codigo_produto = :pCod", {{":pCod", codigo}});
                if (!margem.isNull() && !Money::fromDb(margem).isZero()) {
                    const Money preco = Produtos::precoPelaMargem(l.preco, Money::fromDb(margem)).roundedCents();
                    // If the new price does not fit, the current one stays, while stock and cost
                    // are still updated.
                    if (preco.cabe(12)) {
                        sql += ", preco = :pPreco";
                        p.insert(":pPreco", preco.toDb(2));
                    }
                }
            }
            QSqlQuery u = db_.exec(sql + " WHERE codigo_produto = :pCod", p);
            // Zero affected rows does not prove that the product is gone, since MySQL may count
            // only rows whose values changed; its existence is therefore checked before giving up
            // on the whole entry.
            if (u.numRowsAffected() == 0 && !db_.hasRow("SELECT 1 FROM tab_produtos WHERE codigo_produto = :pCod",
                                                        {{":pCod", codigo}}))
                throw BalcoraError("O produto " + l.descricao + " (código " + codigo +
                                   ") não está mais cadastrado; cancele e refaça a entrada");
        }
        // Written for every line, with a NULL codproduto when there is no product, so the entry
        // still shows everything that came in.
        db_.exec("INSERT INTO tab_entrada_detalhes (codproduto, qtd_entrada, descricao_prod_entrada, preco_compra_entrada, "
                 "sub_total, cod_entrada_detalhes, codigo_fornecedor) VALUES (:pCod, :pQtd, :pDesc, :pPreco, :pSub, "
                 ":pEntrada, :pCodFornec)",
                 {{":pCod", textoOuNulo(codigo)}, {":pQtd", l.quantidade.toDb()}, {":pDesc", l.descricao},
                  {":pPreco", l.preco.toDb(2)}, {":pSub", l.subTotal.toDb(2)}, {":pEntrada", cod},
                  {":pCodFornec", textoOuNulo(l.codigoFornecedor)}});
    }

    if (lancaConta) {
        // An NF-e's bill is what the note charges (products, IPI, ST, freight, less discount) and
        // its duplicates are the instalments; a typed entry's bill is its total, split later.
        const Money valor = importada() ? valorNota : total_entrada;
        db_.exec("INSERT INTO tab_contas_pagar_master (nome_credor, numero_nota, data_entrada, valor_total_conta, "
                 "conta_quitada) VALUES (:pNome, :pNota, :pData, :pValor, 'NÃO')",
                 {{":pNome", credor.left(80)}, {":pNota", nota}, {":pData", hoje}, {":pValor", valor.toDb(2)}});
        // Instalments are numbered from 1. With no duplicates only the master row is written.
        for (int i = 0; i < duplicatas.size(); ++i)
            db_.exec("INSERT INTO tab_contas_pagar_detalhes (numero, numero_parcela, valor_parcela, data_venci, "
                     "parcela_status, lembrete_conta) VALUES (:pNota, :pParcela, :pValor, :pVenc, 'NAO', 'CONTA A VENCER')",
                     {{":pNota", nota}, {":pParcela", i + 1}, {":pValor", duplicatas[i].vDup.toDb(2)},
                      {":pVenc", duplicatas[i].dVenc}});
    }
    tx.commit();
    return cod;
}

// The exact code comes together with descriptions that begin with the text. UNION drops repeats,
// so a product matching both ways appears once, and the brackets confine the limit to the
// description search.
QSqlQuery EntradaEstoque::PesquisaProduto(const QString& texto)
{
    return db_.exec("(SELECT codigo_produto, descricao, preco_compra, estoque, margem_lucro FROM tab_produtos "
                    "WHERE codigo_produto = :pCod) UNION (SELECT codigo_produto, descricao, preco_compra, estoque, "
                    "margem_lucro FROM tab_produtos WHERE descricao LIKE :pDesc ORDER BY descricao LIMIT 1000)",
                    {{":pCod", texto}, {":pDesc", Like::comeca(texto)}});
}

// Takes the 1000 newest entries whose supplier begins with the text, plus those with exactly that
// note number; the outer ORDER BY then puts the oldest first.
QSqlQuery EntradaEstoque::Pesquisa(const QString& texto)
{
    // Two selects, each on its index (one "OR" would merge both indexes and sort every match).
    return db_.exec("SELECT * FROM ((SELECT * FROM tab_entrada_masster WHERE fornecedor LIKE :pPesq "
                    "ORDER BY cod_master DESC LIMIT 1000) UNION (SELECT * FROM tab_entrada_masster WHERE nota_entrada = :pCod)) t "
                    "ORDER BY cod_master",
                    {{":pPesq", Like::comeca(texto)}, {":pCod", texto}});
}

QSqlQuery EntradaEstoque::Todas()
{
    return db_.exec("SELECT * FROM tab_entrada_masster ORDER BY cod_master");
}

QSqlQuery EntradaEstoque::Linhas(int codMaster)
{
    return db_.exec("SELECT * FROM tab_entrada_detalhes WHERE cod_entrada_detalhes = :pCod ORDER BY cod_detalhes",
                    {{":pCod", codMaster}});
}

// Undoes an entry: its quantities leave stock, then its lines, bill and header are deleted
// together. Returns false when the user declines or the entry no longer exists.
bool EntradaEstoque::ApagarEntrada(int codMaster)
{
    if (!dialogs_.askYesNo("Deseja apagar esta entrada ? As quantidades dela sairão do estoque e a conta a pagar da nota "
                           "será apagada.",
                           "Aviso!"))
        return false;
    Transaction tx(db_);
    // The lock on the header makes a second deletion of the same entry wait and then find no row,
    // so stock is not taken out twice.
    QSqlQuery h = db_.exec("SELECT nota_entrada FROM tab_entrada_masster WHERE cod_master = :pCod FOR UPDATE",
                           {{":pCod", codMaster}});
    if (!h.next())
        return false;
    const QVariant nota = h.value(0);
    // Quantities are summed by product first because a joined UPDATE changes each product row only
    // once: lines of 5 and 3 must take out 8, not just one of them. It has to run before the lines
    // it reads are deleted.
    db_.exec("UPDATE tab_produtos p JOIN (SELECT codproduto, SUM(qtd_entrada) AS qtd FROM tab_entrada_detalhes "
             "WHERE cod_entrada_detalhes = :pCod AND codproduto IS NOT NULL GROUP BY codproduto) d "
             "ON p.codigo_produto = d.codproduto SET p.estoque = COALESCE(p.estoque, 0) - d.qtd",
             {{":pCod", codMaster}});
    db_.exec("DELETE FROM tab_entrada_detalhes WHERE cod_entrada_detalhes = :pCod", {{":pCod", codMaster}});
    // The bill is linked to the entry only by the note number, so without one there is nothing to
    // look for.
    if (!nota.isNull()) {
        db_.exec("DELETE FROM tab_contas_pagar_detalhes WHERE numero = :pCod", {{":pCod", nota}});
        db_.exec("DELETE FROM tab_contas_pagar_master WHERE numero_nota = :pCod", {{":pCod", nota}});
    }
    db_.exec("DELETE FROM tab_entrada_masster WHERE cod_master = :pCod", {{":pCod", codMaster}});
    tx.commit();
    dialogs_.info("Entrada apagada com sucesso");
    return true;
}
