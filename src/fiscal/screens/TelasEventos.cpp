#include "fiscal/screens/TelasEventos.h"

#include "common/Clock.h"
#include "common/Texts.h"
#include "fiscal/danfe/ImpressaoDanfe.h"
#include "fiscal/screens/TFrmEventos.h"
#include "fiscal/screens/TelasConfiguracao.h"
#include "printing/screens/SaidaQt.h"

#include <QInputDialog>
#include <QPointer>

namespace TelasEventos {

namespace {

using fiscal::eventos::EventosFiscais;
using fiscal::eventos::Perguntas;
using fiscal::eventos::Venda;

// The operator's answers over `parent`: the certificate of every operation, and the sale when a
// number finds more than one.
Perguntas perguntas(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent)
{
    QPointer<QWidget> pai(parent);
    Perguntas p;
    p.certificado = [&db, &dialogs, &clock, pai] { return TelasConfiguracao::escolheCertificado(db, dialogs, clock, pai); };
    p.escolheVenda = [pai](const QList<Venda>& vendas) -> std::optional<qsizetype> {
        QStringList itens;
        for (const Venda& v : vendas)
            itens << fiscal::eventos::descreve(v);
        bool ok = false;
        const QString escolhido = QInputDialog::getItem(pai, "Escolha a venda",
                                                        "O número digitado é de mais de uma venda. Qual deseja?", itens,
                                                        0, false, &ok);
        if (!ok)
            return std::nullopt;
        return itens.indexOf(escolhido);
    };
    return p;
}

// Opens the form `Tela` modal unless one opened here is still there, with the operations of
// this computer; `extra` are the form's own arguments after the operator's answers.
template <typename Tela, typename... Extra>
void abreUmaVez(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent, Extra&&... extra)
{
    static QPointer<Tela> aberta;
    if (aberta)
        return;
    Impressao::SaidaQt saida(parent);
    danfe::ImpressoraDanfe impressora(db, saida, GetComputerNameFunc());
    EventosFiscais eventos(db, dialogs, clock, sefaz::ajustes(), &impressora);
    auto* tela = new Tela(eventos, perguntas(db, dialogs, clock, parent), dialogs, std::forward<Extra>(extra)..., parent);
    tela->setAttribute(Qt::WA_DeleteOnClose);
    aberta = tela;
    tela->exec();
}

}  // namespace

void abreCancelarNFe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent)
{
    abreUmaVez<TFrmCancelarNFe>(db, dialogs, clock, parent);
}

void abreCancelarNFCe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent)
{
    abreUmaVez<TFrmCancelarNFCe>(db, dialogs, clock, parent);
}

void abreCorrigirNFe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent)
{
    abreUmaVez<TFrmCorrigirNFe>(db, dialogs, clock, parent);
}

void abreInutilizarNFe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent)
{
    abreUmaVez<TFrmInutilizarNFe>(db, dialogs, clock, parent, clock.today());
}

void abreInutilizaNFCe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent)
{
    abreUmaVez<TFrmInutilizaNFCe>(db, dialogs, clock, parent, clock.today());
}

void abreImprimirNFe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent)
{
    abreUmaVez<TFrmImprimirNFe>(db, dialogs, clock, parent);
}

void abreImprimirNFCe(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent)
{
    abreUmaVez<TFrmImprimirNFCe>(db, dialogs, clock, parent);
}

}  // namespace TelasEventos
