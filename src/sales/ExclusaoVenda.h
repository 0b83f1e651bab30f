#pragma once

#include <QString>

class Clock;
class Database;
class Dialogs;
struct AppContext;

// "&Apagar Venda": the one deletion of a stored sale, for the sales listing and the till's list.
// Only a sale without any fiscal document, closed (not being entered on a till) and without a
// received instalment can go. What it took goes back in one transaction: its seller's commission
// (the seller the sale was credited to), the stock its items took (by the same rule that took it:
// an item stored under a scale label took none and gives none back), its instalments, its items
// and its header. The cash register is left as it is.
class ExclusaoVenda {
public:
    enum class Resultado {
        Apagada,
        Recusada,       // a refusal was shown
        NaoConfirmada,  // the operator answered No
    };

    ExclusaoVenda(Database& db, AppContext& ctx, Dialogs& dialogs, const Clock& clock);

    // The checks, the question "Aviso!", then the deletion and "Venda apagada com sucesso".
    Resultado Apagar(int numero);

    // The refusal for a sale as it is stored now; empty when it may be deleted.
    QString Impedimento(int numero, bool bloqueia = false);
    // The question asked before deleting, from the sale's `prazo` and `fiado`.
    static QString Pergunta(const QString& prazo, const QString& fiado);

    static constexpr const char* kDocumentoFiscal =
        "Esta venda não pode ser apagada pois consta emissão de documento fiscal";
    static constexpr const char* kParcelasRecebidas = "Esta venda possui parcelas recebidas e não pode ser apagada";
    static constexpr const char* kEmLancamento = "Esta venda ainda está sendo lançada e não pode ser apagada";
    static constexpr const char* kNaoEncontrada = "Venda não encontrada";

private:
    Database& db_;
    AppContext& ctx_;
    Dialogs& dialogs_;
    const Clock& clock_;
};
