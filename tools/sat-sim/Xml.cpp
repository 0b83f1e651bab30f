/*
 * Puts owned documents, plain strings and a true/false result with a reason in front of libxml2.
 * Input goes through leXml, which yields a Doc owning the tree; the node pointers the walkers
 * return point into that tree and die with it. elementosDe and textoDe are strict and say what
 * they refuse, while filho and textoSeHouver just come back null or empty. In the other direction
 * the escaping functions prepare values to be written, and canonico turns a subtree into its
 * canonical text.
 */
#include "Xml.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <strings.h>

namespace satsim {

namespace {

bool soBrancos(const xmlChar* s)
{
    if (!s)
        return true;
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n')
            return false;
    return true;
}

// Visibility test that xmlC14NExecute calls for the nodes it meets: climbing the parents from a
// node inside the subtree reaches raiz, raiz itself included, and from outside it ends at null.
int dentroDe(void* raiz, xmlNodePtr no, xmlNodePtr pai)
{
    // A namespace node is handed over as an xmlNs with its element as the parent.
    xmlNodePtr n = (no && no->type == XML_NAMESPACE_DECL) ? pai : no;
    for (; n; n = n->parent)
        if (n == static_cast<xmlNodePtr>(raiz))
            return 1;
    return 0;
}

}  // namespace

Doc leXml(const char* dados, size_t tamanho, std::string& erro)
{
    if (!dados || tamanho == 0) {
        erro = "XML vazio";
        return nullptr;
    }
    // xmlReadMemory takes the size as an int, so a larger one would be cut by the cast below.
    if (tamanho > static_cast<size_t>(INT32_MAX)) {
        erro = "XML grande demais";
        return nullptr;
    }
    // Without XML_PARSE_NOENT, references to declared entities stay in the tree as nodes of their
    // own, which elementosDe and textoDe refuse in their default branch.
    Doc doc(xmlReadMemory(dados, static_cast<int>(tamanho), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        const xmlError* e = xmlGetLastError();
        const bool codificacao = e && (e->code == XML_ERR_INVALID_CHAR || e->code == XML_ERR_INVALID_ENCODING
                                       || e->code == XML_ERR_UNKNOWN_ENCODING
                                       || e->code == XML_ERR_UNSUPPORTED_ENCODING);
        erro = codificacao ? "XML com caracteres inválidos ou fora de UTF-8" : "XML mal formado";
        if (e && e->line > 0)
            erro += " (linha " + std::to_string(e->line) + ")";
        xmlResetLastError();
        return nullptr;
    }
    // doc->encoding is null when no encoding is declared, and that passes.
    if (doc->encoding && strcasecmp(reinterpret_cast<const char*>(doc->encoding), "UTF-8") != 0) {
        erro = "o XML deve estar em UTF-8";
        return nullptr;
    }
    if (doc->intSubset || doc->extSubset) {
        erro = "o XML não pode ter DTD";
        return nullptr;
    }
    if (!xmlDocGetRootElement(doc.get())) {
        erro = "XML sem elemento raiz";
        return nullptr;
    }
    return doc;
}

std::string nomeDe(xmlNodePtr n)
{
    return n && n->name ? reinterpret_cast<const char*>(n->name) : "";
}

bool elementosDe(xmlNodePtr n, std::vector<xmlNodePtr>& filhos, std::string& erro)
{
    filhos.clear();
    for (xmlNodePtr c = n->children; c; c = c->next) {
        switch (c->type) {
        case XML_ELEMENT_NODE:
            // An xmlns on an ancestor sets ns here too, since a default namespace is inherited.
            if (c->ns) {
                erro = "elemento " + nomeDe(c) + " com namespace";
                return false;
            }
            filhos.push_back(c);
            break;
        case XML_TEXT_NODE:
            if (!soBrancos(c->content)) {
                erro = "texto solto dentro de " + nomeDe(n);
                return false;
            }
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        // CDATA ends up here even when it is blank, as do entity references.
        default:
            erro = "conteúdo não esperado dentro de " + nomeDe(n);
            return false;
        }
    }
    return true;
}

// A comment splits the text into several nodes, so the pieces are joined: with a comment between
// 12 and 3 the result is 123. Surrounding spaces are kept.
bool textoDe(xmlNodePtr n, std::string& texto, std::string& erro)
{
    texto.clear();
    for (xmlNodePtr c = n->children; c; c = c->next) {
        switch (c->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (c->content)
                texto += reinterpret_cast<const char*>(c->content);
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        default:
            erro = "o campo " + nomeDe(n) + " deve conter apenas texto";
            return false;
        }
    }
    return true;
}

xmlNodePtr filho(xmlNodePtr pai, const char* nome)
{
    for (xmlNodePtr c = pai ? pai->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && nomeDe(c) == nome)
            return c;
    return nullptr;
}

std::string textoSeHouver(xmlNodePtr pai, const char* nome)
{
    xmlNodePtr n = filho(pai, nome);
    std::string t, erro;
    if (!n || !textoDe(n, t, erro))
        return {};
    return t;
}

// valor is left as it was when the attribute is missing; an empty attribute returns true.
bool atributo(xmlNodePtr n, const char* nome, std::string& valor)
{
    xmlChar* v = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(nome));
    if (!v)
        return false;
    valor = reinterpret_cast<const char*>(v);
    xmlFree(v);
    return true;
}

// A raw carriage return would be read back as a newline, hence the character reference.
std::string escapaTexto(const std::string& s)
{
    std::string r;
    r.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '\r': r += "&#13;"; break;
        default: r += c;
        }
    }
    return r;
}

// Parsers turn raw tabs and newlines in attribute values into spaces, so they go out as character
// references.
std::string escapaAtributo(const std::string& s)
{
    std::string r;
    r.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '"': r += "&quot;"; break;
        case '\t': r += "&#9;"; break;
        case '\n': r += "&#10;"; break;
        case '\r': r += "&#13;"; break;
        default: r += c;
        }
    }
    return r;
}

std::string campoXml(const char* nome, const std::string& valor)
{
    return std::string("<") + nome + ">" + escapaTexto(valor) + "</" + nome + ">";
}

bool canonico(xmlDocPtr doc, xmlNodePtr n, std::string& saida)
{
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
    if (!buf)
        return false;
    const int r = xmlC14NExecute(doc, dentroDe, n, XML_C14N_1_0, nullptr, 0, buf);
    bool ok = r >= 0;
    if (ok) {
        const xmlChar* conteudo = xmlOutputBufferGetContent(buf);
        saida.assign(reinterpret_cast<const char*>(conteudo), xmlOutputBufferGetSize(buf));
    }
    // Closing frees the content, which is why saida takes its copy first.
    xmlOutputBufferClose(buf);
    return ok;
}

}  // namespace satsim
