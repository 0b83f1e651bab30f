#include "mail/EmailOrcamento.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "mail/ContaEmail.h"
#include "mail/MailSender.h"
#include "printing/Formatos.h"

#include <QSqlQuery>

namespace {

QString escapa(const QString& texto)
{
    QString s = texto.toHtmlEscaped();
    s.replace("\r\n", "<br>").replace('\n', "<br>").replace('\r', "<br>");
    return s;
}

// 00.000.000/0000-00 for a CNPJ (000.000.000-00 for a CPF); anything else as stored.
QString mascaraDocumento(const QString& guardado)
{
    QString d;
    for (const QChar c : guardado)
        if (c.isDigit())
            d += c;
    if (d.size() == 14)
        return QString("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
    if (d.size() == 11)
        return QString("%1.%2.%3-%4").arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
    return guardado.trimmed();
}

QString linhaEmitente(const char* rotulo, const QString& valor)
{
    return QString("<tr><td><b>%1</b></td><td>%2</td></tr>\n").arg(escapa(QString::fromUtf8(rotulo)), escapa(valor));
}

QString celula(const QString& valor)
{
    return "<td align=\"center\">" + escapa(valor) + "</td>";
}

}  // namespace

EmailOrcamento::EmailOrcamento(Database& db, Dialogs& dialogs, MailSender& sender, AjustesEmail ajustes)
    : db_(db), dialogs_(dialogs), sender_(sender), ajustes_(std::move(ajustes))
{
}

QString EmailOrcamento::corpo(Database& db, int numero)
{
    QSqlQuery o = db.exec("select valor_total_nota, obs from tab_orcamento where numero = :pNumero", {{":pNumero", numero}});
    if (!o.next())
        throw BalcoraError(QString("Orçamento Nº %1 não encontrado").arg(numero));
    const QVariant total = o.value(0);
    const QString obs = o.value(1).toString().trimmed();

    QString h = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head><body>\n";
    h += "<table>\n";
    QSqlQuery e = db.exec("select nome, cnpj_cpf, telefone, Endereco, numero_emit, bairro, cep from tab_emitente "
                          "order by codigo limit 1");
    const bool temEmitente = e.next();
    const auto campo = [&](int i) { return temEmitente ? e.value(i).toString().trimmed() : QString(); };
    h += linhaEmitente("RAZÃO SOCIAL:", campo(0));
    h += linhaEmitente("CNPJ:", mascaraDocumento(campo(1)));
    h += linhaEmitente("TELEFONE:", campo(2));
    h += linhaEmitente("ENDEREÇO:", campo(3));
    h += linhaEmitente("Nº:", campo(4));
    h += linhaEmitente("BAIRRO:", campo(5));
    h += linhaEmitente("CEP:", campo(6));
    h += "</table>\n<br>\n";

    h += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">\n";
    h += QString::fromUtf8("<tr><th>Código</th><th>Descrição</th><th>Valor Un</th><th>QTD</th><th>Valor Total</th></tr>\n");
    QSqlQuery i = db.exec("select codigo_produto, descricao_produto, valor_un, qtd, valor_total from tab_itens_orcamento "
                          "where numero_nota = :pNumero order by numero_nota_id",
                          {{":pNumero", numero}});
    while (i.next())
        h += "<tr>" + celula(i.value(0).toString().trimmed()) + celula(i.value(1).toString().trimmed()) +
             celula(Formatos::moeda(i.value(2).toString())) + celula(Formatos::quantidade(i.value(3).toString())) +
             celula(Formatos::moeda(i.value(4).toString())) + "</tr>\n";
    h += "<tr><td colspan=\"4\" align=\"right\"><b>Valor Total</b></td><td align=\"center\"><b>" +
         escapa(Formatos::moeda(total.toString())) + "</b></td></tr>\n";
    h += "</table>\n";
    if (!obs.isEmpty())
        h += "<p>OBS: " + escapa(obs) + "</p>\n";
    h += "</body></html>\n";
    return h;
}

bool EmailOrcamento::Enviar(int numero, const QString& email)
{
    const QString para = email.trimmed();
    if (para.isEmpty()) {
        dialogs_.info("Informe o email");
        return false;
    }
    if (!isPlainAddress(para)) {
        dialogs_.warning("Email inválido: informe um só endereço, como cliente@exemplo.com.br");
        return false;
    }
    auto espera = dialogs_.wait("Aguarde enviando email...");
    const ContaEmail conta = ContaEmail::le(db_);
    if (!conta.existe) {
        espera.reset();
        dialogs_.info("Não foi preenchido os dados do email, configure seu email em Configuração > Email");
        return false;
    }
    MailMessage m;
    m.fromName = nomeEmitente(db_);
    m.fromAddress = conta.email;
    m.to = para;
    m.subject = QString("ORÇAMENTO Nº %1").arg(numero);
    m.htmlBody = corpo(db_, numero);
    try {
        sender_.send(conta.conta(ajustes_), m);
    } catch (const MailError& e) {
        espera.reset();
        if (e.stage() == MailError::Stage::Connect)
            dialogs_.warning("Erro na conexão ou autenticação: " + e.text());
        else
            dialogs_.info("Erro ao enviar o orçamento");
        return false;
    }
    espera.reset();
    dialogs_.info(QString("Orçamento Nº %1 foi enviado com sucesso!").arg(numero));
    return true;
}
