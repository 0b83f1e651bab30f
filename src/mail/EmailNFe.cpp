#include "mail/EmailNFe.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "db/Database.h"
#include "fiscal/danfe/Danfe.h"
#include "fiscal/danfe/ImpressaoDanfe.h"
#include "fiscal/nfe/Leitor.h"
#include "mail/ContaEmail.h"
#include "mail/MailSender.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

EmailNFe::EmailNFe(Database& db, Dialogs& dialogs, MailSender& sender, AjustesEmail ajustes, QString nomePc,
                   std::function<void()> abreConfiguracao)
    : db_(db),
      dialogs_(dialogs),
      sender_(sender),
      ajustes_(std::move(ajustes)),
      nomePc_(std::move(nomePc)),
      abreConfiguracao_(std::move(abreConfiguracao))
{
}

QString EmailNFe::enderecoSugerido(Database& db, int numeroVenda)
{
    QSqlQuery q = db.exec("select codigo_cliente, natureza_operacao, `XML` from tab_nfce where numero = :pNumero",
                          {{":pNumero", numeroVenda}});
    if (!q.next())
        return {};
    if (q.value(1).toString().trimmed() == QString::fromUtf8("Devolução")) {
        QString cnpj;
        try {
            const nfe::NotaLida nota = nfe::Leitor::le(q.value(2).toByteArray());
            if (nota.doc.dest)
                cnpj = nota.doc.dest->CNPJ.isEmpty() ? nota.doc.dest->CPF : nota.doc.dest->CNPJ;
        } catch (const BalcoraError&) {
            return {};
        }
        if (cnpj.isEmpty())
            return {};
        return db
            .scalar("select email_fornec from tab_fornecedor where replace(replace(replace(replace(cnpj_fornec, '.', ''), "
                    "'/', ''), '-', ''), ' ', '') = :pCnpj order by codigo_fornec limit 1",
                    {{":pCnpj", cnpj}})
            .toString()
            .trimmed();
    }
    if (q.value(0).isNull())
        return {};
    return db.scalar("select email from tab_clientes where codigo_cli = :pCodigo", {{":pCodigo", q.value(0)}})
        .toString()
        .trimmed();
}

bool EmailNFe::EnviarEmailNFe(int numeroNFe)
{
    QSqlQuery q = db_.exec("select numero, `XML` from tab_nfce where numeroNFe = :pNumero and `XML` is not null "
                           "order by numero desc limit 1",
                           {{":pNumero", numeroNFe}});
    if (!q.next()) {
        dialogs_.info("Esta venda não tem emissão de Nota Fiscal Eletrônica");
        return false;
    }
    const int venda = q.value(0).toInt();
    const QByteArray xml = q.value(1).toByteArray();
    return EnviarEmail(xml, QString::number(numeroNFe), enderecoSugerido(db_, venda));
}

bool EmailNFe::ofereceAposEmissao(const QByteArray& xml)
{
    if (!dialogs_.askYesNo("Deseja enviar a NFE por email ?", "Enviar NFE"))
        return false;
    const nfe::NotaLida nota = nfe::Leitor::le(xml);
    return EnviarEmail(xml, QString::number(nota.doc.ide.nNF), nota.doc.dest ? nota.doc.dest->email : QString());
}

bool EmailNFe::EnviarEmail(const QByteArray& xml, const QString& numero, const QString& sugerido)
{
    const ContaEmail conta = ContaEmail::le(db_);
    if (!conta.existe) {
        if (dialogs_.askYesNo("Não foi configurado os dados do email, deseja fazer essa configuração ?", "Aviso!") &&
            abreConfiguracao_)
            abreConfiguracao_();
        return false;
    }
    const auto digitado = dialogs_.askText("Email", "Informe o email:", sugerido);
    if (!digitado || digitado->trimmed().isEmpty())
        return false;
    const QString para = digitado->trimmed();
    if (!isPlainAddress(para)) {
        dialogs_.warning("Email inválido: informe um só endereço, como cliente@exemplo.com.br");
        return false;
    }

    auto espera = dialogs_.wait("Aguarde enviando email...");
    const nfe::NotaLida nota = nfe::Leitor::le(xml);
    if (!nota.autorizada())
        throw BalcoraError(QString("A NF-e Nº %1 não tem autorização de uso e não pode ser enviada").arg(numero));
    static const QRegularExpression chave("^[0-9]{44}$");
    if (!chave.match(nota.doc.chave).hasMatch())
        throw BalcoraError("A NF-e guardada não tem uma chave de acesso válida");

    // The DANFE and the XML, byte for byte as stored, in a folder of this send alone.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw FileError("Não foi possível criar a pasta temporária do email: " + dir.errorString());
    const QString pdf = dir.filePath(nota.doc.chave + "-nfe.pdf");
    danfe::DanfeA4(nota, danfe::Configura(db_, danfe::Modelo::NFe, nomePc_).aparencia).salvaPdf(pdf);
    const QString arquivoXml = dir.filePath(nota.doc.chave + "-nfe.xml");
    QFile f(arquivoXml);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size() || !f.flush())
        throw FileError("Não foi possível preparar o XML do email: " + f.errorString());
    f.close();

    MailMessage m;
    m.fromName = nomeEmitente(db_);
    m.fromAddress = conta.email;
    m.to = para;
    m.subject = "NFe Nº " + numero;
    m.attachments << MailAttachment{pdf, nota.doc.chave + "-nfe.pdf", "application/pdf"}
                  << MailAttachment{arquivoXml, nota.doc.chave + "-nfe.xml", "application/xml"};
    try {
        sender_.send(conta.conta(ajustes_), m);
    } catch (const MailError& e) {
        espera.reset();
        if (e.stage() == MailError::Stage::Connect)
            dialogs_.warning("Erro na conexão ou autenticação: " + e.text());
        else
            dialogs_.info("Erro ao enviar o email: " + e.text());
        return false;
    }
    espera.reset();
    dialogs_.info("Email enviado com sucesso");
    return true;
}
