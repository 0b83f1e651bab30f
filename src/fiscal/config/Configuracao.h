#pragma once

#include <QDate>
#include <QString>

class Database;

namespace certificados {
class Certificado;
}

namespace fiscal {

enum class Modelo { NFe = 55, NFCe = 65 };

inline constexpr const char* Homologacao = "HOMOLOGAÇÃO";
inline constexpr const char* Producao = "PRODUÇÃO";
inline constexpr const char* SelecionarImpressora = "Selecionar impressora após emitir";
inline constexpr const char* ImprimirDireto = "Imprimir direto na impressora";
// The roll width of the NFC-e DANFE when none is stored.
inline constexpr int LarguraPadraoNFCe = 280;

// The settings of the fiscal document component for one model, as stored now: the model's
// configuration row (tab_config_nfe or tab_config_nfce), the chosen certificate (tab_certificado),
// the issuer (tab_emitente) and the accountant (contador.ini). There is no cache: every
// operation calls le() first, so a change made in the configuration screens applies to the next
// document without restarting.
struct Configuracao {
    Modelo modelo = Modelo::NFCe;
    // tpAmb: 1 production, 2 homologation. Anything stored other than "PRODUÇÃO" (an empty row
    // included) is homologation: a document never reaches production by accident.
    int tpAmb = 2;
    // The last number used and the series of the environment in force.
    qint64 numero = 0;
    int serie = 0;
    // tpEmis: 1 normal. The NFC-e's offline contingency (9) is the operator's choice at the sale;
    // the caller sets it.
    int tpEmis = 1;

    QString pastaSchemas;  // home()/schemas
    QString pastaSalvar;   // home()/NFe or home()/NFCe; documents go into yyyy/MM below it

    // NFC-e: the taxpayer's CSC, trimmed; the token already opened (never logged).
    QString idCsc;
    QString csc;

    // DANFE printing.
    int larguraDanfe = 0;           // NFC-e: 280 when empty or 0
    QString mensagem;               // dados_adicionais (NF-e) or mensagem_danfe (NFC-e)
    bool selecionarImpressora = false;  // "Selecionar impressora após emitir"; else the default printer
    QString logotipo;               // tab_emitente.caminhologotipo

    // The issuer: the authority is the one of its state.
    QString cnpjEmitente;  // digits only
    QString uf;            // two letters
    int codigoUf = 0;      // IBGE code

    // The accountant authorised to download the XML (contador.ini), digits only; may be empty.
    QString cnpjContador;

    // The chosen certificate: its serial number and the password as stored (sealed, never in
    // clear here). Both empty when none was chosen yet.
    QString numeroSerie;
    QString senhaSelada;

    bool producao() const { return tpAmb == 1; }
    // Opens the chosen certificate from the certificates folder. Throws BalcoraError: none chosen,
    // the file missing from the folder, the password no longer opening it.
    certificados::Certificado certificado() const;
};

// Reads the settings of `modelo` from the database and contador.ini. Throws DbError.
Configuracao le(Database& db, Modelo modelo);

// The accountant's CNPJ or CPF from contador.ini, with ".", "-", "/" and "\" removed.
QString cnpjContador();

// What is kept as a file, each named by its key.
enum class Arquivo {
    Documento,     // the authorised document with its protocol (nfeProc): <chave>-nfe.xml
    Evento,        // an accepted event (procEventoNFe): <tpEvento><chave><seq>-procEventoNFe.xml
    Inutilizacao,  // an accepted disabling (procInutNFe): <id>-procInutNFe.xml
};

// Where an authorised file is kept: the model's save folder, then the four-digit year and the
// two-digit month of `data` (the issue date of the document; the date of the event or disabling).
// `identificador`: the access key (44 digits), the event's Id without "ID" (tpEvento + key +
// two-digit sequence, 52 digits), the disabling's Id without "ID" (41 characters). Throws
// BalcoraError for an identifier of another form (it becomes a file name).
QString caminhoArquivo(const Configuracao& c, Arquivo tipo, const QString& identificador, const QDate& data);
// Writes `xml` at caminhoArquivo() (folders created, the file replaced at once) and returns the
// path. Throws FileError.
QString salvaArquivo(const Configuracao& c, Arquivo tipo, const QString& identificador, const QDate& data,
                     const QByteArray& xml);

}  // namespace fiscal
