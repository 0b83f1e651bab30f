#include "fiscal/nfe/Xml.h"

#include "common/Errors.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

namespace nfe::Xml {

Doc le(const QByteArray& xml)
{
    if (xml.size() > TamanhoMaximo)
        throw BalcoraError(QString("Arquivo XML muito grande (%1 bytes)").arg(xml.size()));
    if (xml.trimmed().isEmpty())
        throw BalcoraError("Arquivo XML vazio");
    xmlParserCtxtPtr ctx = xmlNewParserCtxt();
    if (!ctx)
        throw BalcoraError("Sem memória para ler o XML");
    // No XML_PARSE_NOENT (entities are not substituted), no DTD loading, no network.
    const int opcoes = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    xmlDoc* d = xmlCtxtReadMemory(ctx, xml.constData(), xml.size(), nullptr, "UTF-8", opcoes);
    QString erro;
    if (!d) {
        const xmlError* e = xmlCtxtGetLastError(ctx);
        erro = e && e->message ? QString::fromUtf8(e->message).trimmed() : QString("erro desconhecido");
        if (e)
            erro += QString(" (linha %1)").arg(e->line);
    }
    xmlFreeParserCtxt(ctx);
    if (!d)
        throw BalcoraError("O arquivo não é um XML válido: " + erro);
    Doc doc(d);
    // A document type with entity declarations has no place in a fiscal document.
    if (d->intSubset || d->extSubset)
        throw BalcoraError("O arquivo não é um XML válido: declaração de tipo de documento não é aceita");
    if (!xmlDocGetRootElement(d))
        throw BalcoraError("O arquivo não é um XML válido: sem elemento raiz");
    return doc;
}

QByteArray texto(xmlDoc* doc, bool declaracao)
{
    xmlBufferPtr buf = xmlBufferCreate();
    const int opcoes = XML_SAVE_AS_XML | (declaracao ? 0 : XML_SAVE_NO_DECL);
    xmlSaveCtxtPtr s = xmlSaveToBuffer(buf, "UTF-8", opcoes);
    xmlSaveDoc(s, doc);
    xmlSaveClose(s);
    QByteArray out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    if (declaracao) {
        // libxml2 ends the declaration with a line break; nothing is wanted between the tags.
        out.replace("?>\n", "?>");
    }
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

QByteArray texto(xmlNode* node)
{
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, node->doc, node, 0, 0);
    QByteArray out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return out;
}

QString limpa(const QString& s)
{
    // The layout's text type admits U+0020 to U+00FF only. Typographic dashes, quotes and the
    // ellipsis pasted into descriptions become their plain forms; other letters lose their marks
    // (compatibility decomposition); anything else left outside the range is dropped.
    QString r;
    r.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
            r += QLatin1Char(' ');
        } else if (u <= 0xFF) {
            r += c;
        } else if (u == 0x2010 || u == 0x2011 || u == 0x2012 || u == 0x2013 || u == 0x2014 || u == 0x2212) {
            r += QLatin1Char('-');
        } else if (u == 0x2018 || u == 0x2019 || u == 0x201A || u == 0x2032) {
            r += QLatin1Char('\'');
        } else if (u == 0x201C || u == 0x201D || u == 0x201E || u == 0x2033) {
            r += QLatin1Char('"');
        } else if (u == 0x2026) {
            r += QLatin1String("...");
        } else {
            for (QChar d : QString(c).normalized(QString::NormalizationForm_KD)) {
                if (d.unicode() == 0x2044)  // fraction slash
                    r += QLatin1Char('/');
                else if (d.unicode() >= 0x20 && d.unicode() <= 0xFF && d.unicode() != 0x7F)
                    r += d;
            }
        }
    }
    return r.simplified();
}

xmlNode* filho(xmlNode* pai, const char* tag, const QString& valor)
{
    return xmlNewTextChild(pai, pai->ns, BAD_CAST tag, BAD_CAST valor.toUtf8().constData());
}

xmlNode* filho(xmlNode* pai, const char* tag)
{
    return xmlNewChild(pai, pai->ns, BAD_CAST tag, nullptr);
}

xmlNode* primeiro(xmlNode* pai, const char* tag)
{
    if (!pai)
        return nullptr;
    for (xmlNode* n = pai->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST tag) == 0)
            return n;
    return nullptr;
}

xmlNode* busca(xmlNode* raiz, const char* tag)
{
    if (!raiz)
        return nullptr;
    for (xmlNode* n = raiz; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrcmp(n->name, BAD_CAST tag) == 0)
            return n;
        if (xmlNode* f = busca(n->children, tag))
            return f;
    }
    return nullptr;
}

QString valor(xmlNode* node)
{
    if (!node)
        return {};
    xmlChar* c = xmlNodeGetContent(node);
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(c));
    xmlFree(c);
    return s;
}

QString valor(xmlNode* pai, const char* tag)
{
    return pai ? valor(busca(pai->children, tag)) : QString();
}

QString atributo(xmlNode* node, const char* nome)
{
    if (!node)
        return {};
    xmlChar* c = xmlGetProp(node, BAD_CAST nome);
    if (!c)
        return {};
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(c));
    xmlFree(c);
    return s;
}

QString aparado(xmlNode* pai, const char* tag)
{
    return valor(primeiro(pai, tag)).trimmed();
}

Money dinheiro(xmlNode* pai, const char* tag, const QString& documento)
{
    const QString t = aparado(pai, tag);
    if (t.isEmpty())
        return {};
    try {
        return Money::fromDb(t);
    } catch (const BalcoraError&) {
        throw BalcoraError((documento.isEmpty() ? QString() : documento + ": ") +
                           QString("Valor inválido em %1: %2").arg(tag, t.left(40)));
    }
}

std::optional<Money> dinheiroOpcional(xmlNode* pai, const char* tag, const QString& documento)
{
    return primeiro(pai, tag) ? std::optional(dinheiro(pai, tag, documento)) : std::nullopt;
}

}  // namespace nfe::Xml
