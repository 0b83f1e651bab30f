#include "fiscal/nfe/Preparo.h"

#include "common/Errors.h"
#include "fiscal/nfe/Assinador.h"
#include "fiscal/nfe/ChaveAcesso.h"
#include "fiscal/nfe/Documento.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Validador.h"

namespace nfe {

Xml::Doc Preparo::prepara(Documento& doc, const Assinador& assinador, const std::optional<Nfce>& nfce,
                          const Regras::Parametros& regras)
{
    if (doc.ide.mod == 65 && !nfce)
        throw BalcoraError("NFC-e sem os dados do QR Code (endereços e CSC)");
    Regras::exige(doc, regras);
    ChaveAcesso::gera(doc);
    Xml::Doc x = Escritor::documento(doc);
    Validador::valida(x.get(), Validador::NFe, true);
    assinador.assina(x.get(), "infNFe");
    if (doc.ide.mod == 65) {
        const QString p = nfce->enderecos.versao == 3
                              ? QrCode::versao3(doc, nfce->certificado)
                              : QrCode::versao2(doc, QString::fromLatin1(Assinador::digestValue(x.get()).toBase64()), nfce->idCSC,
                                                nfce->csc);
        QrCode::insere(x.get(), QrCode::texto(nfce->enderecos, p), nfce->enderecos.urlChave);
    }
    Validador::valida(x.get(), Validador::NFe);
    return x;
}

}  // namespace nfe
