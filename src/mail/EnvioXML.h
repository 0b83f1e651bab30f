#pragma once

#include "mail/AjustesEmail.h"
#include "mail/ArquivoMes.h"

#include <QString>
#include <memory>

class Clock;
struct ContaEmail;
class WaitWindow;
class Database;
class Dialogs;
class MailSender;

// The XML of the fiscal documents mailed to the accountant (menu "Gerenciamento" > "XML"): one
// kind of one month ("Enviar para o contador") or every kind of the month before ("Enviar XML
// automaticamente para o contador"). Through the shop's account (tab_email), with the wait
// window "Aguarde enviando as XML", its progress bar and "Cancelar". A month too big for one
// message goes in several, the subject ending in " (parte k de n)".
class EnvioXML {
public:
    EnvioXML(Database& db, Dialogs& dialogs, MailSender& sender, const Clock& clock, AjustesEmail ajustes);

    // "Enviar" of "Enviar arquivos XML". True when sent.
    bool Enviar(const QString& email, const QString& mes, const QString& ano, ArquivoMes::Tipo tipo);
    // "Enviar XML automaticamente para o contador": asks first; the accountant of ConfigXML.ini.
    bool EnviarAutomatico();

private:
    struct Mensagem {
        QString para, assunto, corpo, replyTo;
    };
    // Sends one message per archive; the wait window closes and the outcome is shown here.
    // True when all went.
    bool enviaPartes(const ContaEmail& conta, const Mensagem& m, const QStringList& anexos,
                     std::unique_ptr<WaitWindow>& espera, const QString& sucesso);

    Database& db_;
    Dialogs& dialogs_;
    MailSender& sender_;
    const Clock& clock_;
    AjustesEmail ajustes_;
};
