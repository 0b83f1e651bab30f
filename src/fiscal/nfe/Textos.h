#pragma once

#include <QString>

// Texts as the document carries them. The layout admits only the characters U+0020 to U+00FF:
// emoji and other characters outside it are dropped or replaced when the document is written
// (Xml::limpa). Registers use this to tell the user before a text is saved.
namespace nfe::Textos {

// What the document will carry for this text.
QString noDocumento(const QString& texto);
// Whether the document will carry something other than the text: a character dropped or replaced.
// Spaces trimmed or run together do not count.
bool mudaNoDocumento(const QString& texto);

}  // namespace nfe::Textos
