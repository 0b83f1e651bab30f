#pragma once

#include "fiscal/config/Configuracao.h"

#include <QString>
#include <optional>

class Database;
class IniFile;

// The rows and files the fiscal configuration screens edit, with the checks of what is typed.
// Each grava* checks every field first and returns the refusal of the first refused one, whose
// message names it; then nothing at all is written. Secrets (the CSC token, the SAT activation
// code, the certificate's password) are sealed before they reach the database and come back
// opened.
namespace fiscal::ajustes {

// The captions of the checked fields, as the screens show them and the refusals name them.
namespace campo {
inline constexpr const char* NumeroHomologacao = "Homologação - Número";
inline constexpr const char* SerieHomologacao = "Homologação - Série";
inline constexpr const char* NumeroProducao = "Produção - Número";
inline constexpr const char* SerieProducao = "Produção - Série";
inline constexpr const char* Largura = "Largura";
inline constexpr const char* IdCsc = "ID CSC";
inline constexpr const char* TokenCsc = "TOKEN CSC";
inline constexpr const char* CnpjContador = "CNPJ ou CPF do contador autorizado";
inline constexpr const char* DadosAdicionais = "Dados Adicionais";
inline constexpr const char* MensagemDanfe = "Mensagem DANFE";
inline constexpr const char* Fabricante = "FABRICANTE";
inline constexpr const char* Dll = "DLL DO FABRICANTE";
inline constexpr const char* Ativacao = "CÓDIGO DE ATIVAÇÃO";
inline constexpr const char* Vinculacao = "CÓDIGO DE VINCULAÇÃO";
inline constexpr const char* MargemDireita = "MARGEM DIREITA";
inline constexpr const char* MargemEsquerda = "MARGEM ESQUERDA";
inline constexpr const char* LarguraBobina = "LARGURA DA BOBINA";
inline constexpr const char* MensagemCupom = "MENSAGEM CUPOM";
inline constexpr const char* EmailContador = "Email do Contador";
}  // namespace campo

// What was typed and refused: the field (one of `campo`) and the message to show.
struct Recusa {
    QString campo;
    QString texto;
};

// tab_config_nfe or tab_config_nfce, fields as the screen shows them.
struct Documento {
    bool existe = false;  // the table has its row
    QString ambiente;     // "HOMOLOGAÇÃO", "PRODUÇÃO" or empty (none chosen yet)
    QString numeroHomologacao, serieHomologacao, numeroProducao, serieProducao;
    QString largura;         // largura_danfe
    QString formaImpressao;  // "Selecionar impressora após emitir", "Imprimir direto na impressora" or empty
    QString mensagem;        // dados_adicionais (NF-e) or mensagem_danfe (NFC-e)
    QString idCsc, tokenCsc;  // NFC-e; the token opened
    QString cnpjContador;     // contador.ini
};

// The row (an empty table gives an empty one) and the accountant's document. NFC-e: an empty or
// zero width reads as 280. Throws DbError.
Documento carregaDocumento(Database& db, Modelo modelo);
// Checks and stores the row and the accountant's document (digits only) in `contador` together:
// the file is written inside the row's transaction and put back as it was when the commit fails.
// Throws DbError / FileError for failures of the database or the file.
std::optional<Recusa> gravaDocumento(Database& db, Modelo modelo, const Documento& d, IniFile& contador);

// tab_config_sat.
struct Sat {
    bool existe = false;
    QString fabricante, dll, ativacao, assinatura, versao;  // ativacao opened
    QString margemDireita, margemEsquerda, largura, mensagem, formaImpressao;
};
inline constexpr const char* Fabricantes[] = {"BEMATECH", "DIMEP",  "ELGIN",  "TANCA", "CONTROL ID",
                                             "EPSON",    "GERTEC", "DARUMA", "SWEDA", "KRYPTUS"};
inline constexpr const char* ObrigatoriosSat = "É obrigatório preencher todos os campos";

// The row; an empty table gives the new row's values: version "0.07", both margins "0",
// "Imprimir direto na impressora", roll width 280.
Sat carregaSat(Database& db);
// `exigeSat`: the "SAT" page's save, which requires manufacturer, library, activation code and
// signature ("É obrigatório preencher todos os campos", the first empty one as the field); the
// "CUPOM" page's save does not.
// Margins and width are checked by both.
std::optional<Recusa> gravaSat(Database& db, const Sat& s, bool exigeSat);

// tab_certificado.
struct Certificado {
    bool existe = false;
    QString numeroSerie;
    QString senha;  // opened
};
Certificado carregaCertificado(Database& db);
// Stores the serial number and the sealed password as the table's only row.
void gravaCertificado(Database& db, const QString& numeroSerie, const QString& senha);
// Deletes the row.
void apagaCertificado(Database& db);

// The accountant's e-mail address of ConfigXML.ini.
QString emailContador(const IniFile& configXml);
// "Preencha o email do contador" when empty; a malformed address is refused naming the field.
std::optional<Recusa> gravaEmailContador(IniFile& configXml, const QString& email);

// The checks, for whoever else takes these values.
// CNPJ (12 letters or digits and two check digits) or CPF, once ".", "-", "/", "\" and blanks are
// removed; letters upper-cased. Nothing when the check digits fail.
std::optional<QString> documentoContador(const QString& digitado);
bool emailValido(const QString& email);

}  // namespace fiscal::ajustes
