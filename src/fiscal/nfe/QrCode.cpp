#include "fiscal/nfe/QrCode.h"

#include "common/Errors.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/nfe/Documento.h"
#include "fiscal/nfe/Escritor.h"
#include "fiscal/nfe/Validador.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace nfe::QrCode {

namespace {

QString hashSha1(const QString& s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Sha1).toHex()).toUpper();
}

QString idCscSemZeros(const QString& idCSC)
{
    bool ok = false;
    const int n = idCSC.toInt(&ok);
    if (!ok || n < 0)
        throw BalcoraError("Identificador do CSC inválido: " + idCSC);
    return QString::number(n);
}

QString dia(const Documento& doc) { return doc.ide.dhEmi.toString("dd"); }

}  // namespace

std::optional<Enderecos> enderecos(const QString& uf, int tpAmb, const QString& arquivo)
{
    const QString caminho = arquivo.isEmpty() ? Validador::arquivoDados("nfce-urls.csv") : arquivo;
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw BalcoraError("Tabela de endereços da NFC-e não encontrada: " + caminho);
    while (!f.atEnd()) {
        const QString linha = QString::fromUtf8(f.readLine()).trimmed();
        if (linha.isEmpty() || linha.startsWith('#'))
            continue;
        const QStringList c = linha.split(';');
        if (c.size() < 5 || c[0] == "uf")
            continue;
        if (c[0].compare(uf, Qt::CaseInsensitive) == 0 && c[1].toInt() == tpAmb)
            return Enderecos{c[2], c[3], c[4].toInt()};
    }
    return std::nullopt;
}

QString versao2(const Documento& doc, const QString& digestValue, const QString& idCSC, const QString& csc)
{
    if (csc.isEmpty())
        throw BalcoraError("CSC não informado para o QR Code da NFC-e");
    const QString id = idCscSemZeros(idCSC);
    QString p;
    if (doc.ide.tpEmis == 9) {
        const QString digVal = QString::fromLatin1(digestValue.toLatin1().toHex()).toUpper();
        p = QString("%1|2|%2|%3|%4|%5|%6").arg(doc.chave).arg(doc.ide.tpAmb).arg(dia(doc), Escritor::decimal(doc.total.vNF, 2), digVal, id);
    } else {
        p = QString("%1|2|%2|%3").arg(doc.chave).arg(doc.ide.tpAmb).arg(id);
    }
    return p + "|" + hashSha1(p + csc);
}

QString versao3(const Documento& doc, const certificados::Certificado* certificado)
{
    if (doc.ide.tpEmis != 9)
        return QString("%1|3|%2").arg(doc.chave).arg(doc.ide.tpAmb);
    if (!certificado)
        throw BalcoraError("O QR Code da NFC-e em contingência precisa do certificado digital");
    QString tipo, id;
    if (doc.dest) {
        if (!doc.dest->CNPJ.isEmpty()) {
            tipo = "1";
            id = doc.dest->CNPJ;
        } else if (!doc.dest->CPF.isEmpty()) {
            tipo = "2";
            id = doc.dest->CPF;
        } else if (!doc.dest->idEstrangeiro.isEmpty()) {
            tipo = "3";
            id = doc.dest->idEstrangeiro;
        }
    }
    const QString p = QString("%1|3|%2|%3|%4|%5|%6")
                          .arg(doc.chave)
                          .arg(doc.ide.tpAmb)
                          .arg(dia(doc), Escritor::decimal(doc.total.vNF, 2), tipo, id);
    return p + "|" + QString::fromLatin1(certificado->assinaSha1(p.toUtf8()).toBase64());
}

QString texto(const Enderecos& e, const QString& parametros)
{
    return e.qrCode + "?p=" + parametros;
}

void insere(xmlDoc* doc, const QString& qrCode, const QString& urlChave)
{
    xmlNode* raiz = xmlDocGetRootElement(doc);
    xmlNode* inf = Xml::primeiro(raiz, "infNFe");
    if (!inf)
        throw BalcoraError("NFC-e sem infNFe");
    if (Xml::primeiro(raiz, "infNFeSupl"))
        throw BalcoraError("A NFC-e já tem QR Code");
    xmlNode* supl = xmlNewNode(raiz->ns, BAD_CAST "infNFeSupl");
    Xml::filho(supl, "qrCode", qrCode);
    Xml::filho(supl, "urlChave", urlChave);
    xmlAddNextSibling(inf, supl);
}

}  // namespace nfe::QrCode
