#include "fiscal/screens/TelasConfiguracao.h"

#include "fiscal/screens/TFrmCertificado.h"
#include "fiscal/screens/TFrmConfigNFCe.h"
#include "fiscal/screens/TFrmConfigNFe.h"
#include "fiscal/screens/TFrmConfigSAT.h"
#include "fiscal/screens/TFrmConfigXML.h"
#include "fiscal/screens/TfrmSelecionaCertificado.h"

#include <QPointer>

namespace TelasConfiguracao {

namespace {

// Opens the screen `Tela` modal unless one opened here is still there; it is destroyed on close.
template <typename Tela, typename... Args>
void abreUmaVez(Args&&... args)
{
    static QPointer<Tela> aberta;
    if (aberta)
        return;
    auto* tela = new Tela(std::forward<Args>(args)...);
    tela->setAttribute(Qt::WA_DeleteOnClose);
    aberta = tela;
    tela->exec();
}

}  // namespace

void abreCertificado(Database& db, Dialogs& dialogs, const Clock& clock, QWidget* parent)
{
    abreUmaVez<TFrmCertificado>(db, dialogs, clock, parent);
}

void abreConfigNFe(Database& db, Dialogs& dialogs, QWidget* parent)
{
    abreUmaVez<TFrmConfigNFe>(db, dialogs, parent);
}

void abreConfigNFCe(Database& db, Dialogs& dialogs, QWidget* parent)
{
    abreUmaVez<TFrmConfigNFCe>(db, dialogs, parent);
}

void abreConfigSAT(Database& db, Dialogs& dialogs, QWidget* parent)
{
    abreUmaVez<TFrmConfigSAT>(db, dialogs, parent);
}

void abreConfigXML(Dialogs& dialogs, QWidget* parent)
{
    abreUmaVez<TFrmConfigXML>(dialogs, parent);
}

fiscal::PerguntasCertificado perguntasCertificado(Dialogs& dialogs, QWidget* parent)
{
    QPointer<QWidget> pai(parent);
    return {[&dialogs, pai](const QList<certificados::Info>& lista) -> std::optional<certificados::Info> {
                TfrmSelecionaCertificado picker(dialogs, pai);
                picker.carrega(lista);
                if (picker.exec() != QDialog::Accepted)
                    return std::nullopt;
                return picker.selecionado();
            },
            [pai] { return perguntaSenhaCertificado(pai); }};
}

std::optional<certificados::Certificado> escolheCertificado(Database& db, Dialogs& dialogs, const Clock& clock,
                                                            QWidget* parent)
{
    return fiscal::escolheCertificado(db, dialogs, clock, perguntasCertificado(dialogs, parent));
}

}  // namespace TelasConfiguracao
