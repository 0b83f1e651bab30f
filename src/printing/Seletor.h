#pragma once

#include "printing/Relatorio.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class Database;
class Dialogs;

namespace Impressao {

// The three choices of the print chooser, in its order.
enum class Formato { Cupom80 = 0, A4 = 1, Cupom58 = 2 };
Papel papelDe(Formato f);

// The reports each printout (`TIPO_IMPRESSAO`) has for each format, each drawn for the key of
// the document it prints (a sale number, a register opening). Owned by the main window and
// filled by the features that own the printouts.
class Catalogo {
public:
    using Gerador = std::function<Relatorio(const QString& chave)>;
    void registra(const QString& tipo, Formato formato, Gerador gerador);
    const Gerador* gerador(const QString& tipo, Formato formato) const;

private:
    QHash<QString, Gerador> geradores_;
};

// Where a printout goes: the printers of this computer, their dialog and the preview.
class Saida {
public:
    virtual ~Saida() = default;
    virtual QStringList impressoras() const = 0;
    virtual QString impressoraPadrao() const = 0;  // empty when there is none
    // Prints straight to `impressora`; throws BalcoraError naming the printer when it fails.
    virtual void imprime(const Relatorio& r, const QString& impressora) = 0;
    // The printer dialog, preset to `impressora`; false when cancelled.
    virtual bool imprimeComDialogo(const Relatorio& r, const QString& impressora) = 0;
    // The preview, from which the document can be printed or saved as PDF.
    virtual void previa(const Relatorio& r) = 0;
};

// This computer's print settings: tab_tipo_impressao and "Escolher em qual impressora quero imprimir".
namespace TipoImpressao {

constexpr const char* kSemImpressora = "Nenhuma impressora Padrão foi detectada";

struct Linha {
    bool existe = false;
    QString formato;     // "80mm", "A4", "58mm" or empty
    QString impressora;  // impressora_padrao
};
Linha Carrega(Database& db, const QString& nomePc);
// The screen's show: creates this computer's row (no format) or refreshes its printer name.
// Returns the stored format.
QString FormShow(Database& db, const QString& nomePc, const QString& impressoraPadrao);
// "&Gravar": the chosen format ("58mm", "80mm", "A4") in its column, the other two emptied.
void Gravar(Database& db, Dialogs& dialogs, const QString& nomePc, const QString& formato,
            const QString& impressoraPadrao);
bool escolherImpressora();
void setEscolherImpressora(bool sim);

}  // namespace TipoImpressao

// The print chooser's logic ("Impressão").
class Seletor {
public:
    Seletor(Database& db, Dialogs& dialogs, Saida& saida, QString nomePc, const Catalogo& catalogo);

    // 80 mm unless this computer's row says A4 or 58 mm (80mm is checked first, then A4, then 58mm).
    Formato preselecao();

    // "Imprimir": the report of `tipo` in `formato` to the printer dialog ("Sim" in impressao.ini),
    // or straight to this computer's printer; without any printer it is saved as PDF and previewed.
    // `chave` names the document (sale number, register opening). Returns true when the
    // document went out (printed or saved).
    bool Imprimir(const QString& tipo, Formato formato, const QString& chave);

    // The PDF written when there was no printer.
    const QString& ultimoPdf() const { return ultimoPdf_; }

private:
    Database& db_;
    Dialogs& dialogs_;
    Saida& saida_;
    QString nomePc_;
    const Catalogo& catalogo_;
    QString ultimoPdf_;
};

}  // namespace Impressao
