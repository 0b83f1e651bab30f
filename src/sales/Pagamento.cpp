#include "sales/Pagamento.h"

#include "common/Dialogs.h"
#include "common/IniFile.h"
#include "common/IniFiles.h"
#include "db/Database.h"
#include "finance/Parcelas.h"
#include "sales/Trocas.h"
#include "printing/Formatos.h"
#include "session/AppContext.h"

#include <QHash>
#include <QSqlQuery>

namespace {

const char* const kColunas[Pagamento::NumCampos] = {"total_desconto", "dinheiro", "cartao_debito", "cartao_credito",
                                                    "cheque", "Pix", "outros"};

}  // namespace

Pagamento::Pagamento(Database& db, AppContext& ctx, Dialogs& dialogs, int numero)
    : db_(db), ctx_(ctx), dialogs_(dialogs), numero_(numero)
{
    carrega();
}

void Pagamento::carrega()
{
    QSqlQuery q = db_.exec("SELECT total_desconto, dinheiro, cartao_debito, cartao_credito, cheque, Pix, outros, "
                           "valor_total_nota FROM tab_nfce WHERE numero = :pNumero",
                           {{":pNumero", numero_}});
    if (!q.next())
        return;
    for (int i = 0; i < NumCampos; ++i)
        v_[i] = Money::fromDb(q.value(i));
    total_ = Money::fromDb(q.value(NumCampos));
    // An exchange credit is the discount, whatever the user's discount limit.
    credito_ = Trocas::creditoConfirmado(db_, numero_);
    if (!credito_.isZero() && v_[static_cast<int>(Campo::Desconto)] != credito_) {
        v_[static_cast<int>(Campo::Desconto)] = credito_;
        grava();
    }
}

QString Pagamento::nomeCampo(Campo c)
{
    switch (c) {
    case Campo::Desconto: return "Desconto";
    case Campo::Dinheiro: return "Dinheiro";
    case Campo::Debito: return "Cartão Debito";
    case Campo::Credito: return "Cartão Credito";
    case Campo::Cheque: return "Cheque";
    case Campo::Pix: return "Pix";
    case Campo::Outros: return "Prazo ou Fiado";
    }
    return {};
}

Money Pagamento::valpago() const
{
    Money s;
    for (int i = 1; i < NumCampos; ++i)
        s += v_[i];
    return s;
}

Money Pagamento::valpagoSem(Campo exceto) const
{
    return valpago() - (exceto == Campo::Desconto ? Money() : valor(exceto));
}

Pagamento::Restante Pagamento::ValorRestante(Money valpago) const
{
    const Money restante = total_ - valor(Campo::Desconto);
    if (restante >= valpago)
        return {restante - valpago, Money()};
    return {Money(), valpago - restante};
}

bool Pagamento::SaiCampo(Campo c, const QString& texto, bool percentual)
{
    if (c == Campo::Desconto && !credito_.isZero())
        return true;  // the exchange credit stays as the discount
    const int i = static_cast<int>(c);
    Money digitado;
    if (!texto.trimmed().isEmpty()) {
        const auto v = Money::parse(texto);
        QString erro;
        if (!v || v->isNegative())
            erro = QString("Valor inválido em \"%1\": \"%2\"").arg(nomeCampo(c), texto.trimmed());
        else if (!v->cabe(Money::DigitosDinheiro))
            erro = QString("Valor fora do limite em \"%1\": o valor pode ter no máximo %2 dígitos antes da vírgula")
                       .arg(nomeCampo(c))
                       .arg(Money::DigitosDinheiro);
        else if (percentual && c == Campo::Desconto && *v > Money::fromReais(100))
            erro = "O desconto não pode ser maior que 100%";
        if (!erro.isEmpty()) {
            dialogs_.message(erro, MessageIcon::Warning, "Aviso!");
            return false;
        }
        // A percentage keeps its places until it is applied; amounts are cents.
        digitado = percentual && c == Campo::Desconto ? *v : v->roundedCents();
    }
    // What the header would hold; kept only once it is stored.
    std::array<Money, NumCampos> antes = v_;
    const auto desfaz = [&] { v_ = antes; };

    bool aceito = true;
    switch (c) {
    case Campo::Dinheiro:
    case Campo::Outros:
        v_[i] = digitado;  // cash may exceed what is owed: the excess is the change
        break;
    case Campo::Debito:
    case Campo::Credito:
    case Campo::Cheque:
    case Campo::Pix: {
        const Money cobre = ValorRestante(valpagoSem(c)).restante;
        if (digitado > cobre) {
            static const QHash<Campo, QString> formas = {{Campo::Debito, "CARTÃO DE DÉBITO"},
                                                         {Campo::Credito, "CARTÃO DE CRÉDITO"},
                                                         {Campo::Cheque, "CHEQUE"},
                                                         {Campo::Pix, "PIX"}};
            dialogs_.message("O valor do pagamento em " + formas.value(c) + " não pode ser maior que o valor restante");
            digitado = Money();
            aceito = false;
        }
        v_[i] = digitado;
        break;
    }
    case Campo::Desconto: {
        // A percentage is always of the sale total, rounded to the cent: what is shown is owed.
        if (percentual)
            digitado = total_.percentual(digitado);
        const QVariant limite = db_.scalar("SELECT percentual_desconto FROM tab_usuario WHERE id_usuario = :pID",
                                           {{":pID", ctx_.COD_USUARIO}});
        const Money pct = Money::fromDb(limite);
        if (digitado > total_) {
            dialogs_.message("O desconto não pode ser maior que o total da venda");
            digitado = Money();
            aceito = false;
        } else if (!pct.isZero()) {
            const Money maximo = total_.percentual(pct);
            if (digitado > maximo) {
                dialogs_.message("O valor maximo de desconto para esta venda é de " + Formatos::moeda(maximo.toDb()));
                digitado = Money();
                aceito = false;
            }
        }
        v_[i] = digitado;
        break;
    }
    }
    if (!situacao().troco.cabe(Money::DigitosDinheiro)) {
        desfaz();
        dialogs_.message(QString("Valor fora do limite em \"%1\": o troco ficaria maior que o permitido").arg(nomeCampo(c)),
                         MessageIcon::Warning, "Aviso!");
        return false;
    }
    try {
        grava();
    } catch (...) {
        desfaz();
        throw;
    }
    return aceito;
}

void Pagamento::grava()
{
    const Restante r = situacao();
    QVariantMap p{{":pNumero", numero_}, {":pTroco", r.troco.toDb(2)}};
    QString sets;
    for (int i = 0; i < NumCampos; ++i) {
        sets += QString("%1 = :p%2, ").arg(kColunas[i]).arg(i);
        p.insert(QString(":p%1").arg(i), v_[i].toDb(2));
    }
    db_.exec("UPDATE tab_nfce SET " + sets + "troco = :pTroco WHERE numero = :pNumero", p);
}

void Pagamento::LancaPrazo()
{
    const int i = static_cast<int>(Campo::Outros);
    const Money antes = v_[i];
    v_[i] = ValorRestante(valpagoSem(Campo::Outros)).restante;
    try {
        grava();
    } catch (...) {
        v_[i] = antes;
        throw;
    }
}

void Pagamento::DesfazPrazo()
{
    Transaction t(db_);
    const QVariant tipo = db_.scalar("SELECT tipopedido FROM tab_nfce WHERE numero = :pNumero FOR UPDATE", {{":pNumero", numero_}});
    if (!tipo.toString().isEmpty())
        return;  // closed meanwhile: its account stays as it is
    Parcelas::apagaDaVenda(db_, numero_);
    db_.exec("UPDATE tab_nfce SET outros = 0, prazo = NULL, fiado = NULL, conta_quitada = NULL WHERE numero = :pNumero",
             {{":pNumero", numero_}});
    t.commit();
    v_[static_cast<int>(Campo::Outros)] = Money();
    grava();
}

void Pagamento::MarcaPrazo(bool fiado)
{
    db_.exec("UPDATE tab_nfce SET prazo = 'prazo', fiado = :pFiado, conta_quitada = 'NÃO' WHERE numero = :pNumero",
             {{":pFiado", fiado ? "fiado" : "prazo"}, {":pNumero", numero_}});
}

int Pagamento::cliente()
{
    return db_.scalar("SELECT COALESCE(codigo_cliente, 0) FROM tab_nfce WHERE numero = :pNumero", {{":pNumero", numero_}}).toInt();
}

bool Pagamento::parcelasConferem()
{
    const QVariant soma =
        db_.scalar("SELECT SUM(valor_parcela) FROM tab_parcelas_prontas WHERE numero = :pNumero", {{":pNumero", numero_}});
    return !soma.isNull() && Money::fromDb(soma) == valor(Campo::Outros);
}

bool Pagamento::Continuar()
{
    if (situacao().restante > Money()) {
        dialogs_.message("Pagamento não concluido, ainda há valor a ser pago");
        return false;
    }
    return true;
}

QString Pagamento::modoDesconto()
{
    return IniFiles::opcaoDesconto().readString("Desconto", "opcao") == QLatin1String("%") ? "%" : "R$";
}

void Pagamento::gravaModoDesconto(const QString& modo)
{
    IniFiles::opcaoDesconto().writeString("Desconto", "opcao", modo);
}
