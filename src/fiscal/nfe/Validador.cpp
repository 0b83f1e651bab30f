#include "fiscal/nfe/Validador.h"

#include "common/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <mutex>

#include <libxml/xmlschemas.h>

namespace nfe::Validador {

namespace {

struct Compilado {
    xmlSchemaPtr schema = nullptr;
    QString erro;
};

std::mutex g_mutex;
QHash<QString, Compilado> g_schemas;

void juntaErro(void* destino, xmlErrorPtr e)
{
    auto* lista = static_cast<QStringList*>(destino);
    if (!e || !e->message)
        return;
    QString elemento;
    if (e->node) {
        auto* n = static_cast<xmlNode*>(e->node);
        if (n->name)
            elemento = QString::fromUtf8(reinterpret_cast<const char*>(n->name));
    }
    const QString msg = QString::fromUtf8(e->message).trimmed();
    lista->append(elemento.isEmpty() ? msg : QString("%1: %2").arg(elemento, msg));
}

xmlSchemaPtr compilado(const char* nome)
{
    const QString caminho = QDir(pastaSchemas()).filePath(QString::fromLatin1(nome));
    std::lock_guard<std::mutex> trava(g_mutex);
    auto it = g_schemas.find(caminho);
    if (it == g_schemas.end()) {
        Compilado c;
        if (!QFileInfo::exists(caminho)) {
            c.erro = "Schema não encontrado: " + caminho;
        } else {
            QStringList problemas;
            xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(QFile::encodeName(caminho).constData());
            xmlSchemaSetParserStructuredErrors(p, juntaErro, &problemas);
            c.schema = xmlSchemaParse(p);
            xmlSchemaFreeParserCtxt(p);
            if (!c.schema)
                c.erro = "Schema inválido " + caminho + ": " + problemas.join("; ");
        }
        it = g_schemas.insert(caminho, c);
    }
    if (!it->schema)
        throw BalcoraError(it->erro);
    return it->schema;
}

}  // namespace

QString pastaSchemas()
{
    const QByteArray env = qgetenv("BALCORA_DATA_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env) + "/nfe-schemas";
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + "/../share/balcora/nfe-schemas";
        if (QFileInfo::exists(beside + "/nfe_v4.00.xsd"))
            return QDir::cleanPath(beside);
    }
    return QStringLiteral(BALCORA_SOURCE_DIR "/data/nfe-schemas");
}

QString arquivoDados(const QString& nome)
{
    return QDir::cleanPath(pastaSchemas() + "/../" + nome);
}

QStringList erros(xmlDoc* doc, const char* schema, bool antesDaAssinatura)
{
    xmlSchemaPtr s = compilado(schema);
    QStringList lista;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
    xmlSchemaSetValidStructuredErrors(v, juntaErro, &lista);
    const int r = xmlSchemaValidateDoc(v, doc);
    xmlSchemaFreeValidCtxt(v);
    if (antesDaAssinatura) {
        // Only the complaint about the Signature still to come: an element missing at the end
        // whose expected list names the signature (and, for an NFC-e, infNFeSupl).
        lista.removeIf([](const QString& e) {
            return e.contains("Missing child element(s)") && e.contains("{http://www.w3.org/2000/09/xmldsig#}Signature") &&
                   !e.contains("Expected is one of ( {http://www.portalfiscal.inf.br/nfe}infNFe ");
        });
        if (lista.isEmpty())
            return lista;
    }
    if (r != 0 && lista.isEmpty())
        lista << QString("falha interna da validação (%1)").arg(r);
    return lista;
}

void valida(xmlDoc* doc, const char* schema, bool antesDaAssinatura)
{
    const QStringList e = erros(doc, schema, antesDaAssinatura);
    if (!e.isEmpty())
        throw BalcoraError("Documento inválido: " + e.join("\n"));
}

const char* envioEvento(const QString& tpEvento)
{
    if (tpEvento == QLatin1String("110110"))
        return EnvioCCe;
    if (tpEvento == QLatin1String("110111"))
        return EnvioCancelamento;
    if (tpEvento == QLatin1String("110112"))
        return EnvioCancSubst;
    return "eventos/evento_generico_v1.00/envEvento_v1.00.xsd";
}

}  // namespace nfe::Validador
