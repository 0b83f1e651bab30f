#pragma once

#include "fiscal/certificates/Certificados.h"
#include "fiscal/config/Configuracao.h"
#include "fiscal/envio/Livro.h"
#include "fiscal/sefaz/Sefaz.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class Clock;
class Database;
class Dialogs;

namespace nfe {
struct NotaLida;
}
namespace danfe {
class ImpressoraDanfe;
}

// What is done to a document after its issue: cancellation (NF-e and NFC-e), the correction
// letter (NF-e), the disabling of numbers never used and the reprint. Each operation checks what
// was typed, finds the sale row, talks to the authority and keeps the outcome with the sale
// (tab_nfce), in tab_num_nota_inutilizada and in the XML folders, in one transaction. It tells
// the operator through Dialogs; no widgets here.
namespace fiscal::eventos {

// A sale row holding a fiscal document.
struct Venda {
    int numero = 0;      // the sale number
    int numeroNFe = 0;
    int numeroNFCe = 0;
    QString chave;       // arquivo_trasmitido
    QByteArray xml;      // the stored document (nfeProc, or the signed NFe of an offline NFC-e)
    bool nfeCancelado = false, nfceCancelado = false;
    int correcao = 0;
    QDate emissao;
    QString hora;
    QString total;       // valor_total_nota as stored ("12.50")
};

// The rows of NF-e number `numero` (select ... where numeroNFe = :pNota).
QList<Venda> porNumeroNFe(Database& db, qint64 numero);
// The rows whose sale number or NFC-e number is `numero`, holding an NFC-e (numero = :pNum or
// numeroNFCe = :pNota); the sale found by its own number first.
QList<Venda> porNumeroOuNFCe(Database& db, qint64 numero);

// The cancellation window of an NFC-e: at most 30 minutes (exactly 30:00 still allowed) from
// `inicio` to `agora`, date included.
bool dentroDoPrazoNFCe(const QDateTime& inicio, const QDateTime& agora);
// When the NFC-e window starts: the authorisation (`autorizacao`, the dhRecbto of the stored
// protocol); when there is none, the row's `emissao` and `hora`.
QDateTime inicioDoPrazo(const Venda& v, const QDateTime& autorizacao);

// The lot identifiers: cancellation "10" + ddMMyy + ss; correction letter yyMMddhhmm.
qint64 loteCancelamento(const QDateTime& agora);
qint64 loteCorrecao(const QDateTime& agora);

// Where the operation stands when it returns; the screen moves the focus accordingly.
enum class Campo { Nenhum, Texto, Numero, Ano, Serie, Inicial, Final };
struct Desfecho {
    bool feito = false;
    Campo foco = Campo::Nenhum;  // the field refused (its message was shown)
    bool limpa = false;          // the refused field is cleared (a number not found)
    static Desfecho ok() { return {true, Campo::Nenhum, false}; }
    static Desfecho recusa(Campo c, bool limpar = false) { return {false, c, limpar}; }
    static Desfecho nada() { return {}; }
};

// What the operations ask the person in front of the screen, beside messages.
struct Perguntas {
    // The certificate that signs (the stored one, or the one picked now); nothing: the operation
    // does not go on (the refusal, if any, was shown).
    std::function<std::optional<certificados::Certificado>()> certificado;
    // One of several rows a typed number finds (sale number of one, NFC-e number of another);
    // the index, or nothing when cancelled.
    std::function<std::optional<qsizetype>(const QList<Venda>&)> escolheVenda;
};

// The text of a row in the choice between rows: sale, NFC-e number, date and total.
QString descreve(const Venda& v);

class EventosFiscais {
public:
    // `impressora` prints the NF-e events and the reprints (may be null: nothing printed).
    // `ajustes`: the installation's web-service settings.
    EventosFiscais(Database& db, Dialogs& dialogs, const Clock& relogio, sefaz::Ajustes ajustes,
                   danfe::ImpressoraDanfe* impressora);

    // "&Cancelar NFe": event 110111 of the NF-e `numero`; on acceptance the procEventoNFe, the
    // flag and tipopedido "NFe cancelada" are stored and the event printed.
    Desfecho CancelarNFe(const QString& justificativa, const QString& numero, const Perguntas& p);
    // "&Cancelar NFC-e": the NFC-e of the sale or NFC-e number `numero`, within 30 minutes of its
    // authorisation; nothing printed.
    Desfecho CancelarNFCe(const QString& justificativa, const QString& numero, const Perguntas& p);
    // "&Corrigir NFe": correction letter 110110 numbered by the row's `correcao` (at most 20).
    Desfecho CorrigirNFe(const QString& correcao, const QString& numero, const Perguntas& p);
    // "&Inutilizar": numbers `inicial` to `final` of `serie` of model 55 or 65 disabled.
    Desfecho Inutilizar(Modelo modelo, const QString& justificativa, const QString& ano, const QString& serie,
                        const QString& inicial, const QString& final, const Perguntas& p);
    // "&Imprimir": the stored document of the NF-e number, or of the sale or NFC-e number, printed.
    Desfecho Imprimir(Modelo modelo, const QString& numero, const Perguntas& p);

    // Numbers of the series and environment in force taken and never authorised (refused or
    // given up, nothing pending), not disabled yet: what "Inutilizar" proposes.
    QList<livro::Faixa> lacunas(Modelo modelo);
    // The series in force for `modelo`.
    int serie(Modelo modelo);

private:
    // Sends the event `evento` (signed) for the row and, when the authority registered it (now,
    // before, or without the answer reaching us), returns its procEventoNFe.
    std::optional<QByteArray> enviaEvento(const Configuracao& cfg, const sefaz::Cliente& cliente, int tpAmb,
                                          const QByteArray& evento, qint64 lote, const QString& chave,
                                          const QString& tpEvento, int nSeq);
    // The typed justification and number of a cancellation; the refusal, or nothing with `n` set.
    std::optional<Desfecho> confereCancelamento(const QString& justificativa, const QString& numero, bool nfce, qint64* n);
    // The cancellation event of the row sent and, once registered, kept with the sale and in the
    // XML folder in one transaction; its procEventoNFe, or nothing (the reason was shown).
    std::optional<QByteArray> cancela(Modelo modelo, const Venda& v, const nfe::NotaLida& nota, const QString& justificativa,
                                      const QDateTime& agora, const Perguntas& p);
    // The printed event; a printer failure is shown, the event stays registered and stored.
    void imprimeEvento(const QByteArray& proc, const QByteArray& xmlNota);
    std::optional<Venda> escolhe(const QList<Venda>& vendas, const Perguntas& p, bool* cancelado);

    Database& db_;
    Dialogs& dialogs_;
    const Clock& relogio_;
    sefaz::Ajustes ajustes_;
    danfe::ImpressoraDanfe* impressora_;
};

}  // namespace fiscal::eventos
