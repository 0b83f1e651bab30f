#include "mail/EnvioXML.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/IniFiles.h"
#include "mail/ContaEmail.h"
#include "mail/MailSender.h"

#include <QFileInfo>
#include <memory>

namespace {

constexpr const char* kAguarde = "Aguarde enviando as XML";
constexpr const char* kErroEnvio = "Erro ao enviar as XML";

}  // namespace

EnvioXML::EnvioXML(Database& db, Dialogs& dialogs, MailSender& sender, const Clock& clock, AjustesEmail ajustes)
    : db_(db), dialogs_(dialogs), sender_(sender), clock_(clock), ajustes_(std::move(ajustes))
{
}

bool EnvioXML::Enviar(const QString& email, const QString& mes, const QString& ano, ArquivoMes::Tipo tipo)
{
    const QString para = email.trimmed();
    if (para.isEmpty()) {
        dialogs_.info("Digite o email do contador");
        return false;
    }
    if (mes.trimmed().isEmpty() || ano.trimmed().isEmpty()) {
        dialogs_.info("Informe mês e ano");
        return false;
    }
    if (!isPlainAddress(para)) {
        dialogs_.warning("Email do contador inválido: informe um só endereço, como contador@exemplo.com.br");
        return false;
    }
    QString recusa;
    const auto periodo = ArquivoMes::mesDigitado(mes, ano, clock_.today(), &recusa);
    if (!periodo) {
        dialogs_.warning(recusa);
        return false;
    }

    auto espera = dialogs_.waitCancelavel(kAguarde);
    const ContaEmail conta = ContaEmail::le(db_);
    if (!conta.existe) {
        espera.reset();
        dialogs_.info("Não foi preenchido os dados do email, configure seu email em Configuração > Email");
        return false;
    }
    const QString tipoNome = ArquivoMes::nome(tipo);
    const QList<Zip::Entrada> documentos = ArquivoMes::documentos(db_, tipo, *periodo);
    if (documentos.isEmpty()) {
        espera.reset();
        dialogs_.info(QString("Não há XML de %1 em %2/%3").arg(tipoNome, periodo->mm(), periodo->aaaa()));
        return false;
    }
    ArquivoMes::Pacote pacote(ajustes_.limiteAnexo);
    const QStringList anexos =
        pacote.monta({ArquivoMes::Pacote::Grupo{tipoNome + periodo->mm() + periodo->aaaa() + ".zip", documentos}});

    Mensagem m;
    m.para = para;
    m.assunto = QString("%1 %2-%3 %4").arg(tipoNome, periodo->mm(), periodo->aaaa(), nomeEmitente(db_)).trimmed();
    m.corpo = QString("Olá segue em anexo XML das %1 referente a %2/%3").arg(tipoNome, periodo->mm(), periodo->aaaa());
    return enviaPartes(conta, m, anexos, espera, "XML enviado com sucesso!");
}

bool EnvioXML::EnviarAutomatico()
{
    if (!dialogs_.askYesNo("Esta opção ira enviar todas as XML de Notas Fiscais e Cupons Fiscais do mês anterior para o "
                           "contador, deseja fazer isso agora ?"))
        return false;
    const QString contador = IniFiles::configXML().readString("Configuracao", "Email").trimmed();
    if (contador.isEmpty()) {
        dialogs_.info("Não é possível enviar as XML pois não foi configurado email do contador para envio, entre em "
                      "Configuração > Configurar envio de XML automatico");
        return false;
    }
    if (!isPlainAddress(contador)) {
        dialogs_.warning("O email do contador é inválido; corrija-o em Configuração > Configurar envio de XML automatico");
        return false;
    }
    const ArquivoMes::Mes periodo = ArquivoMes::mesAnterior(clock_.today());

    auto espera = dialogs_.waitCancelavel(kAguarde);
    const ContaEmail conta = ContaEmail::le(db_);
    if (!conta.existe) {
        espera.reset();
        dialogs_.info("Não foi configurado os dados para envio de email, para configurar vá em Configuração > Email");
        return false;
    }
    QList<ArquivoMes::Pacote::Grupo> grupos;
    for (const ArquivoMes::Tipo tipo : {ArquivoMes::Tipo::NFe, ArquivoMes::Tipo::NFCe, ArquivoMes::Tipo::CFe})
        grupos << ArquivoMes::Pacote::Grupo{ArquivoMes::nome(tipo) + periodo.mm() + periodo.aaaa() + ".zip",
                                            ArquivoMes::documentos(db_, tipo, periodo)};
    ArquivoMes::Pacote pacote(ajustes_.limiteAnexo);
    const QStringList anexos = pacote.monta(grupos, "DocumentosFiscais.zip");

    Mensagem m;
    m.para = contador;
    m.assunto =
        QString("Documentos Fiscais Mês %1 de %2 %3").arg(periodo.mm(), periodo.aaaa(), nomeEmitente(db_)).trimmed();
    m.corpo = QString("Olá segue em anexo documentos fiscais referente a %1/%2").arg(periodo.mm(), periodo.aaaa());
    m.replyTo = conta.email;
    const bool startTls = conta.smtp.compare(ajustes_.hostStartTls, Qt::CaseInsensitive) == 0;
    return enviaPartes(conta, m, anexos, espera,
                       startTls ? "XML enviado com sucesso!" : "XML enviado com sucesso para o contador!");
}

bool EnvioXML::enviaPartes(const ContaEmail& conta, const Mensagem& m, const QStringList& anexos,
                           std::unique_ptr<WaitWindow>& espera, const QString& sucesso)
{
    const SmtpAccount smtp = conta.conta(ajustes_);
    const QString emitente = nomeEmitente(db_);
    const int n = static_cast<int>(anexos.size());
    for (int k = 0; k < n; ++k) {
        MailMessage msg;
        msg.fromName = emitente;
        msg.fromAddress = conta.email;
        msg.replyTo = m.replyTo;
        msg.to = m.para;
        msg.subject = n > 1 ? QString("%1 (parte %2 de %3)").arg(m.assunto).arg(k + 1).arg(n) : m.assunto;
        msg.textBody = m.corpo;
        msg.attachments << MailAttachment{anexos[k], QFileInfo(anexos[k]).fileName(), "application/zip"};
        WaitWindow* janela = espera.get();
        const MailProgress progresso = [janela, k, n](qint64 enviado, qint64 total) {
            const qint64 parte = total > 0 ? enviado * 1000 / total : 0;
            janela->progresso(k * 1000 + parte, static_cast<qint64>(n) * 1000);
            return !janela->cancelado();
        };
        try {
            sender_.send(smtp, msg, progresso);
        } catch (const MailError& e) {
            espera.reset();
            switch (e.stage()) {
            case MailError::Stage::Connect:
                dialogs_.warning("Erro na conexão ou autenticação: " + e.text());
                break;
            case MailError::Stage::Cancelled:
                dialogs_.info(k == 0 ? QString("Envio das XML cancelado")
                                     : QString("Envio das XML cancelado: %1 de %2 partes foram enviadas").arg(k).arg(n));
                break;
            case MailError::Stage::Send:
                dialogs_.info(k == 0 ? QString(kErroEnvio)
                                     : QString("%1: a parte %2 de %3 não foi enviada; as anteriores foram")
                                           .arg(kErroEnvio)
                                           .arg(k + 1)
                                           .arg(n));
                break;
            }
            return false;
        }
    }
    espera.reset();
    dialogs_.info(sucesso);
    return true;
}
