#pragma once

#include "common/Money.h"

#include <optional>

#include <QByteArray>
#include <QString>
#include <memory>

#include <libxml/tree.h>

// Small helpers over libxml2 shared by the fiscal documents: an owned document, safe parsing of
// outside files, serialisation without white space, and element access by local name.
namespace nfe::Xml {

struct LiberaDoc {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, LiberaDoc>;

// The largest document read (a purchase NF-e of 990 items stays far below it).
constexpr int TamanhoMaximo = 16 * 1024 * 1024;

// Parses outside XML with the network, DTD loading and entity substitution off and libxml2's
// limits on; throws BalcoraError with a readable text when it is not well-formed XML.
Doc le(const QByteArray& xml);

// The document as UTF-8 text with no white space added; with the XML declaration or not.
QByteArray texto(xmlDoc* doc, bool declaracao = true);
QByteArray texto(xmlNode* node);

// A new element (in the parent's namespace) with its text, escaped.
xmlNode* filho(xmlNode* pai, const char* tag, const QString& valor);
xmlNode* filho(xmlNode* pai, const char* tag);

// The first child element (or descendant) with this local name; null when absent.
xmlNode* primeiro(xmlNode* pai, const char* tag);
xmlNode* busca(xmlNode* raiz, const char* tag);
QString valor(xmlNode* node);
// The text of the first descendant `tag` of `pai`, empty when absent.
QString valor(xmlNode* pai, const char* tag);
QString atributo(xmlNode* node, const char* nome);
// The text of the child `tag`, without the blanks some systems indent values with.
QString aparado(xmlNode* pai, const char* tag);
// The child `tag` as money; zero when absent or empty. Throws BalcoraError for anything else:
// `documento` begins the message ("Valor inválido em vProd: 1,00"), when given.
Money dinheiro(xmlNode* pai, const char* tag, const QString& documento = {});
std::optional<Money> dinheiroOpcional(xmlNode* pai, const char* tag, const QString& documento = {});

// Text for a TString field: trimmed, line breaks and other control characters as spaces, and
// only characters the layout admits (U+0020 to U+00FF; dashes, quotes and the ellipsis in their
// plain forms).
QString limpa(const QString& s);

}  // namespace nfe::Xml
