#pragma once

#include "common/Money.h"
#include "fiscal/nfe/Leitor.h"
#include "registers/Casamento.h"

#include <QDate>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <optional>

class Clock;
class Database;
class Dialogs;

// "Entrada de Produtos no Estoque" without its widgets: the entry being made (typed lines or the
// lines of a supplier's NF-e), kept in memory until it is saved, and the saved entries.
//
// Nothing reaches the database before "&Salvar": the questions come first (products to register
// with their sale prices, the bill), then one transaction writes the supplier, the header, the
// lines, the stock, the costs and prices, the new products, the bill and its instalments. When
// it fails nothing of it stays and the entry is still here to be saved again.
class EntradaEstoque {
public:
    // One line of the entry.
    struct Linha {
        QString codproduto;        // the product it raises; empty while the product is not registered
        QString codigoFornecedor;  // the supplier's code of the item (NF-e)
        QString descricao;
        Quantidade quantidade;
        Money preco;     // unit cost, in cents (for an NF-e item: what one unit costs landed)
        Money subTotal;  // in cents
        std::optional<Casamento::Como> achado;  // how an NF-e item found its product
        // Of an NF-e item, for a product registered from it.
        QString gtin, ncm, cest, unidade;
    };

    // Where the screen puts the cursor after a refusal.
    enum class Campo { Nenhum, Produto, Quantidade, Custo, Nota, Fornecedor };

    EntradaEstoque(Database& db, Dialogs& dialogs, const Clock& clock);

    // ---- the entry being made (form state)
    bool aberta() const { return aberta_; }
    bool verifica = false;     // a line was typed: no NF-e may be imported into this entry
    Money total_entrada;       // sum of the lines' sub_total
    QDate data_entrada;
    // Of an imported NF-e: the issuer (empty for a typed entry).
    QString cnpjFornec, ieFornec, enderecoFornec, numeroFornec, complementoFornec, bairroFornec, cepFornec,
        telFornec, municipioFornec, codigoMunicipioFornec, ufFornec, codigoUfFornec;
    // Of an imported NF-e: its number and issuer's name (for the screen's fields), key, total and
    // instalments.
    QString notaImportada, fornecedorImportado, chave_nfe;
    Money valorNota;
    QList<nfe::Duplicata> duplicatas;
    const QList<Linha>& linhas() const { return linhas_; }
    bool importada() const { return !chave_nfe.isEmpty(); }

    // "&Entrada": a new entry dated today, with no lines.
    void Entrada();
    // "&Cancelar": the entry is dropped; nothing was stored.
    void Cancelar();

    // "&Lançar Item" for the product `codigoProduto` chosen in the search. Refusals are told and
    // name the field to correct.
    Campo LancarItem(const QString& codigoProduto, const QString& qtd, const QString& custo);
    // "&Excluir Item".
    void ExcluirItem(int linha);

    // "Importar XML": asks for the file and reads it into this entry. False (and told why) when
    // refused; then no line is imported.
    bool ImportarXml();
    bool ImportarXml(const QString& caminho);
    bool ImportarXml(const QByteArray& xml);

    // "&Salvar" with the note number and the supplier typed on the screen and the "Ajustar Preço de
    // venda Automatico" box.
    struct Salvo {
        int cod_master = 0;
        QString fornecedor, nota;
        bool contaLancada = false;
        QStringList produtosCadastrados;
    };
    struct Resultado {
        std::optional<Salvo> salvo;
        Campo foco = Campo::Nenhum;
    };
    Resultado Salvar(const QString& nota, const QString& fornecedor, bool ajustarPreco);

    // ---- the product search of the entry
    // Descriptions that begin with the text, or the exact code (at most 1000 rows): codigo_produto,
    // descricao, preco_compra, estoque, margem_lucro.
    QSqlQuery PesquisaProduto(const QString& texto);

    // ---- saved entries ("Lista Entradas")
    // Suppliers that begin with the text or the exact note number; the latest 1000.
    QSqlQuery Pesquisa(const QString& texto);
    QSqlQuery Todas();
    QSqlQuery Linhas(int codMaster);
    // "Apagar Entrada": after its question, the entry with its lines, its bill and instalments go
    // in one transaction and its quantities come back out of stock. True when deleted.
    bool ApagarEntrada(int codMaster);

    // The text a stored supplier document is compared by: its digits and letters, upper case.
    static QString documento(const QString& cnpjCpf);
    // The landed unit cost of an NF-e item in cents: its exact unit price plus its share of IPI,
    // ICMS-ST, FCP-ST, import tax, freight, insurance and other charges, less its discount.
    static Money custoUnitario(const nfe::Item& item, const nfe::ItemLido& extras);

private:
    void limpa();
    void recalcula();
    std::optional<int> entradaDaChave(const QString& chave);
    std::optional<int> entradaDoNumero(const QString& nota);
    // Writes it all in one transaction (see the class note); the key of the new entry.
    struct Decisao {
        bool cadastra = false;  // a product is registered for the line
        Money preco;            // its sale price
    };
    int grava(const QString& nota, const QString& fornecedor, bool ajustarPreco, const QList<Decisao>& decisoes,
              bool lancaConta, QStringList& cadastrados);

    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
    bool aberta_ = false;
    QList<Linha> linhas_;
};
