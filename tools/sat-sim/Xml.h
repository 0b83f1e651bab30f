#pragma once
// The little of libxml2 the device needs: reading what the till sends, walking it strictly, escaping
// what is written back and the inclusive canonical form of an element.

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

namespace satsim {

struct LiberaDoc {
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, LiberaDoc>;

// Parses UTF-8 XML without network access, DTDs or entity expansion; nothing and a reason when it is
// not well-formed, declares another encoding or carries a DTD.
Doc leXml(const char* dados, size_t tamanho, std::string& erro);

std::string nomeDe(xmlNodePtr n);

// The element children of n. Whitespace between them, comments and processing instructions are skipped;
// any other text, an element in a namespace or an entity reference is an error.
bool elementosDe(xmlNodePtr n, std::vector<xmlNodePtr>& filhos, std::string& erro);

// The text of an element that holds only text; an error when it holds elements.
bool textoDe(xmlNodePtr n, std::string& texto, std::string& erro);

// The first element child of pai named nome; null when there is none (or no pai).
xmlNodePtr filho(xmlNodePtr pai, const char* nome);
// The text of pai/nome when it is there and holds only text, else empty.
std::string textoSeHouver(xmlNodePtr pai, const char* nome);

// The value of an attribute without namespace, and whether it is there.
bool atributo(xmlNodePtr n, const char* nome, std::string& valor);

std::string escapaTexto(const std::string& s);
std::string escapaAtributo(const std::string& s);

// <nome>valor</nome>, the value escaped.
std::string campoXml(const char* nome, const std::string& valor);

// Canonical XML 1.0 (inclusive, without comments) of the subtree rooted at n.
bool canonico(xmlDocPtr doc, xmlNodePtr n, std::string& saida);

}  // namespace satsim
