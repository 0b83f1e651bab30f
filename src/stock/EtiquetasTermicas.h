#pragma once

#include "stock/Etiquetas.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Labels on a thermal label printer at 203 dpi (8 dots a millimetre): the printer commands in
// PPLA or ZPL, and where they go (a serial port, a USB printer device, a CUPS queue taking raw
// jobs, or a file). Settings in "etiquetas.ini" [etiquetas]: porta, tipoetiqueta, linguagem.
namespace EtiquetasTermicas {

enum class Tipo { Simples = 0, TresColunas = 1 };
enum class Linguagem { PPLA, ZPL };

inline constexpr int kPontosPorMm = 8;  // 203 dpi
// "Simples": one label across, 60 x 40 mm.
inline constexpr int kSimplesLarguraMm = 60;
inline constexpr int kSimplesAlturaMm = 40;
// "3 Colunas ": three labels of 33 x 22 mm across a 105 mm liner, 2 mm apart.
inline constexpr int kColunaLarguraMm = 33;
inline constexpr int kColunaAlturaMm = 22;
inline constexpr int kColunaPassoMm = 35;
inline constexpr int kColunas = 3;

inline constexpr const char* kPrefixoUsb = "USB:";
inline constexpr const char* kPrefixoRaw = "RAW:";
inline constexpr int kMaximoSeriais = 64;

struct Configuracao {
    QString porta;
    int tipoetiqueta = -1;  // -1: none chosen
    Linguagem linguagem = Linguagem::PPLA;
};
// Reads "etiquetas.ini": a missing or odd `tipoetiqueta` gives -1, an odd `linguagem` PPLA.
Configuracao LeConfiguracao();
// "Gravar": `porta` and `tipoetiqueta` written (the language is kept).
void GravaConfiguracao(const QString& porta, int tipoetiqueta);

// The commands that print `etiquetas` (blank places are skipped: a roll has no used places).
QByteArray Comandos(const QList<Etiquetas::Etiqueta>& etiquetas, Tipo tipo, Linguagem linguagem);

// The port list: the empty entry, the serial ports found (at most 64), "USB:" + each USB
// printer device, "RAW:" + each CUPS printer.
QStringList Portas();
// Sends `dados` to `porta`; throws BalcoraError naming the port when it cannot.
void Envia(const QString& porta, const QByteArray& dados);

}  // namespace EtiquetasTermicas
