#pragma once

#include "fiscal/danfe/Danfe.h"

#include <QByteArray>
#include <QString>

class Database;

namespace Impressao {
class Saida;
}

namespace danfe {

enum class Modelo { NFe = 55, NFCe = 65 };

// The DANFE printer's settings for one kind of document, read again before every print so that
// a change applies at once: the logo (`tab_emitente`.`caminhologotipo`, beside the name), the
// printer dialog ("Selecionar impressora após emitir" in `forma_impressao`) or the default
// printer, never a preview; for the roll, this computer's `tab_tipo_impressao` format (58 mm for
// "58mm", else 80 mm), or, for a computer without a row, `largura_danfe` (up to 220: 58 mm).
struct Configuracao {
    Aparencia aparencia;
    bool mostraSetup = false;
};
Configuracao Configura(Database& db, Modelo modelo, const QString& nomePc);

// What the roll printers of the fiscal documents share.
// The roll of a configured width: up to 220 a 58 mm roll (48 mm printed); above it, or unset, 80 mm.
Impressao::Papel bobinaDaLargura(int largura);
// The issuer's logo (`tab_emitente`.`caminhologotipo`); a null image when there is none or the
// picture is missing.
QImage logoDoEmitente(Database& db);
// `r` to the printer: through the printer dialog when `comDialogo` (false when the operator
// cancelled it), else to the default printer. Throws BalcoraError naming the printer;
// `guardado` says what stays stored to be printed again ("O documento", "O cupom").
bool enviaParaImpressora(Impressao::Saida& saida, const Impressao::Relatorio& r, bool comDialogo,
                         const QString& guardado = "O documento");

// Prints stored documents and events: after an issue, a reprint, a PDF.
class ImpressoraDanfe {
public:
    ImpressoraDanfe(Database& db, Impressao::Saida& saida, QString nomePc);

    // The DANFE of a stored document (nfeProc, or a signed NFe not yet authorised) of `modelo`.
    // Throws BalcoraError: the reader's message for XML that is not an NF-e, a refusal for the
    // other model or an NF-e without authorisation, and a printing failure with the printer's
    // name. Returns false when the operator cancelled the printer dialog.
    bool ImprimirDANFE(const QByteArray& xml, Modelo modelo);
    // The DANFE as PDF in the installation folder's "NFe" (or "NFCe") folder, named by the key
    // followed by "-nfe.pdf"; returns the path.
    QString ImprimirPDF(const QByteArray& xml, Modelo modelo);
    // The printed event of a stored procEventoNFe on the NF-e printer; `xmlNota`, when given,
    // supplies the issuer's name and address.
    bool ImprimirEvento(const QByteArray& xmlEvento, const QByteArray& xmlNota = {});

private:
    static Impressao::Relatorio relatorio(const nfe::NotaLida& nota, Modelo modelo, const Configuracao& c);

    Database& db_;
    Impressao::Saida& saida_;
    QString nomePc_;
};

}  // namespace danfe
