#pragma once

#include "common/Money.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class Clock;
class Database;
class Dialogs;

namespace certificados {
class Certificado;
}
namespace sefaz {
struct Ajustes;
}

// What "Emissão NFe" collects, as the operator left it.
struct FormularioNFe {
    int venda = 0;  // the sale, or in return mode the return's row
    // Return mode: the NF-e of a return to supplier `codigoFornecedor` (the recipient), purpose
    // "devolução", referencing the purchase invoice the return row keeps.
    bool devolucao = false;
    int codigoFornecedor = 0;
    // "Destinatário"
    int codigoCliente = 0;  // 0: none chosen
    QString nome, cnpjCpf;
    QString ie;  // "Isento", "Não Contribuinte" or the typed registration
    QString endereco, numero, bairro, complemento, cep, cidade, uf;
    // "Transportadora"
    int codigoTransportadora = 0;  // 0: none chosen
    QString transportadora;
    int frete = -1;  // index in opcoesFrete(); -1 nothing chosen
    QString placa, quantidade, especie, pesoBruto, pesoLiquido, valorFrete;  // as typed
    // "Nota Fiscal"
    QString natureza = QStringLiteral("Venda");
    bool aPrazo = false;  // "Tipo de Venda" "Á Prazo"
    int operacao = -1;    // index in opcoesOperacao(); -1 nothing chosen
    QString cfop;         // the chosen entry of entradasCfop()
    QString dadosAdicionais;
};

// The NF-e (model 55) of a closed sale: the form's checks, the per-computer list of items to
// review (tab_produtos_temporario), and the issue — checked before a number is taken, the number
// taken with its ledger row, the signed document stored before the request leaves, the answer
// stored with the sale, the ledger and the saved file. Numbers are never given back. No widgets.
class EmissaoNFe {
public:
    // "Frete por Conta": "Por conta do emitente", ... "Sem frete" (modFrete 0, 1, 2, 9).
    static const QStringList& opcoesFrete();
    // "Operação": "Presencial", "Não Presencial, internet", "Não se aplica".
    static const QStringList& opcoesOperacao();
    // The "CFOP" combo: for each code of the sale list, "code - description" with the part of a
    // long description that does not fit continued in entries without a code.
    static const QStringList& entradasCfop();
    // The "CFOP" combo in return mode: the returns of purchases, 5xxx for a supplier of the
    // issuer's state, 6xxx for one of another state (both when the state is not known yet).
    static QStringList entradasCfopDevolucao(const QString& ufFornecedor, const QString& ufEmitente);
    // The return CFOPs of purchases (5201, 5202, 5410-5413, ... and their 6xxx).
    static bool cfopDevolucaoDeCompra(int codigo);
    // The code of an entry ("5102 - Venda ..." → "5102"); empty for a continuation entry.
    static QString codigoCfop(const QString& entrada);

    struct Abertura {
        FormularioNFe form;
        bool tipoVendaTravado = false;  // "Tipo de Venda" locked to form.aPrazo
    };
    // A refusal: the message to show and the control to focus (its object name).
    struct Recusa {
        QString mensagem;
        QString campo;
        qint64 item = 0;  // the list's row (Linha::id) a list refusal is about
    };
    // One row of "Relação de Produtos da NF-e": one per sale item.
    struct Linha {
        qint64 id = 0;
        QString codigo, descricao, ncm, cfop, csosn;
    };
    enum class Coluna { Ncm, Cfop, Csosn };

    struct Resultado {
        enum class Tipo {
            Autorizada,   // 100/150: `xml` is the nfeProc, stored with the sale and saved as a file
            Denegada,     // 110/301/302/303: the number stays used, the denied document stored
            Rejeitada,    // refused by the authority: the number is a gap; the sale "Cupom não fiscal"
            SemResposta,  // sent without an answer, the query did not settle it: left for the query
            NaoEmitida,   // refused before a number (the message was shown), or nothing could be sent
        };
        Tipo tipo = Tipo::NaoEmitida;
        int numero = 0;
        QByteArray xml;
    };

    EmissaoNFe(Database& db, Dialogs& dialogs, const Clock& clock, QString nomePc);

    // The form as it opens for sale `venda`: the sale's customer (when it has one), "Venda",
    // "Tipo de Venda" from the sale, the configured "Dados Adicionais". `aPrazoNoPagamento`: the
    // "Á Prazo" amount of the payment form (locks "Á Vista" when above zero).
    Abertura abre(int venda, Money aPrazoNoPagamento = Money());
    // Return mode: the form for return row `numero` (natureza "Devolução"), the recipient from
    // the return's supplier.
    Abertura abreDevolucao(int numero);
    // The recipient fields filled from supplier `codigoFornecedor` ("Pesquisar Fornecedor").
    FormularioNFe comFornecedor(FormularioNFe f, int codigoFornecedor) const;
    QString ufEmitente() const;
    // The recipient fields filled from customer `codigoCliente` ("Pesquisar Cliente").
    FormularioNFe comCliente(FormularioNFe f, int codigoCliente) const;
    // The carrier `codigoTransportadora` chosen ("Pesquisar").
    FormularioNFe comTransportadora(FormularioNFe f, int codigoTransportadora) const;

    // "Avançar": the checks in order; nothing when all pass.
    std::optional<Recusa> confere(const FormularioNFe& f) const;
    // This computer's list made again from the sale's items with the form's CFOP.
    void preparaLista(const FormularioNFe& f);
    // The items of tab_nfce row `venda` copied into computer `nomePc`'s working list
    // (tab_produtos_temporario) with their products' fiscal data and `cfop`.
    static void copiaItens(Database& db, const QString& nomePc, int venda, const QString& cfop);
    QList<Linha> lista() const;
    // "Aplicar NCM / CFOP / CSOSN": the value on every row of this computer, one statement.
    // Throws BalcoraError naming the column when the value does not fit it.
    void aplica(Coluna c, const QString& valor);
    // The pending edits of the grid, written in one transaction.
    void guardaLista(const QList<Linha>& linhas);
    // The list's own checks (NCM of 8 digits, CFOP for the recipient's state, a CSOSN or CST the
    // issuer's regime admits), each message naming the product; nothing when all pass.
    std::optional<Recusa> confereLista(const FormularioNFe& f) const;
    void limpaLista();

    // "&Emitir NF-e": the pending edits must have been saved (guardaLista). Messages go through
    // the dialogs ("A NFe Nº n foi emitida com sucesso", "Erro: ..."). Throws only for a database
    // failure.
    Resultado emite(const FormularioNFe& f, const certificados::Certificado& certificado, const sefaz::Ajustes& ajustes);

private:
    Database& db_;
    Dialogs& dialogs_;
    const Clock& clock_;
    QString nomePc_;
};
