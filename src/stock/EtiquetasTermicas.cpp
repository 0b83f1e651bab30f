/*
 * Turns a list of product labels into PPLA or ZPL commands for a thermal printer and delivers the
 * bytes. Comandos drops blank entries, groups the rest into printed rows, works out each label's
 * rectangle in dots and lets zpl or ppla append one format per row to a shared buffer. Envia then
 * picks the route from the form of the port text, using the prefixes that Portas puts in its list.
 * Nothing is kept between calls, and a failed delivery ends in falha, which throws.
 */
#include "stock/EtiquetasTermicas.h"

#include "common/Errors.h"
#include "common/IniFiles.h"
#include "printing/Formatos.h"

#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <cups/cups.h>

namespace EtiquetasTermicas {

Configuracao LeConfiguracao()
{
    IniFile ini = IniFiles::etiquetas();
    Configuracao c;
    c.porta = ini.readString("etiquetas", "porta");
    bool ok = false;
    const int tipo = ini.readString("etiquetas", "tipoetiqueta").trimmed().toInt(&ok);
    // toInt gives 0 for unreadable text and 0 is a real type, so `ok` must be tested too: "1"
    // gives 1, while "7" and "abc" give -1.
    c.tipoetiqueta = ok && tipo >= -1 && tipo <= 1 ? tipo : -1;
    c.linguagem = ini.readString("etiquetas", "linguagem").trimmed().compare("ZPL", Qt::CaseInsensitive) == 0
                      ? Linguagem::ZPL
                      : Linguagem::PPLA;
    return c;
}

void GravaConfiguracao(const QString& porta, int tipoetiqueta)
{
    IniFile ini = IniFiles::etiquetas();
    ini.writeString("etiquetas", "porta", porta);
    ini.writeString("etiquetas", "tipoetiqueta", QString::number(tipoetiqueta));
}

namespace {

// One label's rectangle, measured from the top left corner of the printed row; ppla turns y round
// to count from the bottom.
struct Celula {
    int x, y, largura, altura;  // dots
};

// Printable text: one line, no command characters, Latin-1 for PPLA.
QString limpa(QString t, Linguagem l)
{
    // A caret or tilde in a product name would start a ZPL command; in PPLA an STX would, and a
    // carriage return would end the record early.
    t.replace('\r', ' ').replace('\n', ' ').replace('\t', ' ');
    if (l == Linguagem::ZPL)
        t.replace('^', ' ').replace('~', ' ');
    else
        t.replace(QChar(2), ' ');
    return t.trimmed();
}

QByteArray texto(const QString& t, Linguagem l)
{
    // zpl switches the printer to UTF-8 with ^CI28, so this encoding must stay in step with it.
    return l == Linguagem::ZPL ? t.toUtf8() : t.toLatin1();
}

QString preco(const Etiquetas::Etiqueta& e) { return "R$ " + Formatos::dinheiro(e.preco.toDb(2)); }

// The description cut to what fits a line of `colunas` characters.
QString linha(const QString& t, int colunas) { return t.left(colunas); }

// ZPL: one ^XA ... ^XZ label format per printed label row.
void zpl(QByteArray& out, const QList<Etiquetas::Etiqueta>& linhaEtq, const QList<Celula>& cel, int larguraDots,
         int alturaDots, bool pequena)
{
    out += "^XA^CI28^PW" + QByteArray::number(larguraDots) + "^LL" + QByteArray::number(alturaDots) + "^LH0,0\n";
    for (int i = 0; i < linhaEtq.size(); ++i) {
        const auto& e = linhaEtq[i];
        const Celula& c = cel[i];
        const int fonte = pequena ? 18 : 28;
        const int margem = 2 * kPontosPorMm;
        out += "^FO" + QByteArray::number(c.x + margem) + "," + QByteArray::number(c.y + margem) + "^A0N," +
               QByteArray::number(fonte) + "," + QByteArray::number(fonte) + "^FB" +
               QByteArray::number(c.largura - 2 * margem) + ",2,0,L^FD" +
               texto(limpa(e.descricao, Linguagem::ZPL), Linguagem::ZPL) + "^FS\n";
        // The description may wrap to two lines, so the price starts below both: 16 + 2 x 18 + 4 =
        // 56 on a small label.
        const int yPreco = c.y + margem + 2 * fonte + kPontosPorMm / 2;
        out += "^FO" + QByteArray::number(c.x + margem) + "," + QByteArray::number(yPreco) + "^A0N," +
               QByteArray::number(fonte + 4) + "," + QByteArray::number(fonte + 4) + "^FD" +
               texto(limpa(preco(e), Linguagem::ZPL), Linguagem::ZPL) + "^FS\n";
        const int yBarra = yPreco + fonte + 4 + kPontosPorMm;
        // The bars get what is left above a strip of 4 or 5 mm, where the digits are printed. On a
        // small label they start at 56 + 18 + 4 + 8 = 86 and are 176 - 86 - 32 = 58 dots high.
        const int alturaBarra = c.y + c.altura - yBarra - (pequena ? 4 : 5) * kPontosPorMm;
        const QString codigo = limpa(e.codigoProduto, Linguagem::ZPL);
        out += "^FO" + QByteArray::number(c.x + margem) + "," + QByteArray::number(yBarra) + "^BY" +
               QByteArray(pequena ? "1" : "2");
        // EAN-13 is sent without its thirteenth digit, which the printer works out; a code that
        // fails the check goes out whole as Code 128.
        if (RelatoriosEtiquetas::ean13Valido(codigo))
            out += "^BEN," + QByteArray::number(alturaBarra) + ",Y,N^FD" + codigo.left(12).toLatin1() + "^FS\n";
        else
            out += "^BCN," + QByteArray::number(alturaBarra) + ",Y,N,N^FD" + texto(codigo, Linguagem::ZPL) + "^FS\n";
    }
    out += "^PQ1^XZ\n";
}

// PPLA: STX L opens a label format, records "rfwhSSSyyyyxxxxdata" in dots, E prints it.
QByteArray registro(char rotacao, char fonte, int largura, int altura, int tamanho, int y, int x, const QByteArray& dados)
{
    // The fields have fixed widths, so the padding keeps them aligned: size 2, row 136 and column
    // 16 become "00201360016". rightJustified does not cut, so a size above 999 or a position
    // above 9999 would shift the rest.
    return QByteArray(1, rotacao) + fonte + QByteArray::number(largura) + QByteArray::number(altura) +
           QByteArray::number(tamanho).rightJustified(3, '0') + QByteArray::number(y).rightJustified(4, '0') +
           QByteArray::number(x).rightJustified(4, '0') + dados + "\r";
}

void ppla(QByteArray& out, const QList<Etiquetas::Etiqueta>& linhaEtq, const QList<Celula>& cel, int alturaDots,
          bool pequena)
{
    out += "\x02L\r";
    out += "D11\r";  // dots of one unit across and down
    out += "H12\r";  // heat
    // Rows count from the bottom of the label in PPLA: a record's row is its distance from there.
    for (int i = 0; i < linhaEtq.size(); ++i) {
        const auto& e = linhaEtq[i];
        const Celula& c = cel[i];
        const int margem = 2 * kPontosPorMm;
        const int colunas = pequena ? 22 : 40;
        const int fonte = pequena ? 2 : 3;
        // In three columns the description sits at row 176 - 16 - 24 = 136 and the price at 176 -
        // 16 - 56 = 104. The text is cut to one line of 22 or 40 characters, as nothing here wraps
        // it.
        out += registro('1', '9', 1, 1, fonte, alturaDots - (c.y + margem) - 3 * kPontosPorMm, c.x + margem,
                        texto(linha(limpa(e.descricao, Linguagem::PPLA), colunas), Linguagem::PPLA));
        out += registro('1', '9', 1, 1, fonte + 1, alturaDots - (c.y + margem) - 7 * kPontosPorMm, c.x + margem,
                        texto(limpa(preco(e), Linguagem::PPLA), Linguagem::PPLA));
        const QString codigo = limpa(e.codigoProduto, Linguagem::PPLA);
        const int alturaBarra = (pequena ? 8 : 14) * kPontosPorMm;
        // This puts the bars 4 mm above the bottom edge: the row sent below, alturaDots - yBarra -
        // alturaBarra, comes to 32 dots for both label sizes.
        const int yBarra = c.y + c.altura - alturaBarra - 4 * kPontosPorMm;
        const int larguraBarra = pequena ? 1 : 2;
        // Bar codes: F EAN-13 (12 digits, the printer adds the check digit), E Code 128.
        if (RelatoriosEtiquetas::ean13Valido(codigo))
            out += registro('1', 'F', larguraBarra * 2, larguraBarra, alturaBarra, alturaDots - yBarra - alturaBarra,
                            c.x + margem, codigo.left(12).toLatin1());
        else
            out += registro('1', 'E', larguraBarra * 2, larguraBarra, alturaBarra, alturaDots - yBarra - alturaBarra,
                            c.x + margem, texto(codigo, Linguagem::PPLA));
    }
    out += "Q0001\r";
    out += "E\r";
}

}  // namespace

QByteArray Comandos(const QList<Etiquetas::Etiqueta>& etiquetas, Tipo tipo, Linguagem linguagem)
{
    QList<Etiquetas::Etiqueta> produtos;
    for (const auto& e : etiquetas)
        if (!e.branca)
            produtos.append(e);
    const int porLinha = tipo == Tipo::TresColunas ? kColunas : 1;
    const int larguraMm = tipo == Tipo::TresColunas ? kColunaLarguraMm : kSimplesLarguraMm;
    const int alturaMm = tipo == Tipo::TresColunas ? kColunaAlturaMm : kSimplesAlturaMm;
    const int passoMm = tipo == Tipo::TresColunas ? kColunaPassoMm : kSimplesLarguraMm;
    const int larguraDots = (tipo == Tipo::TresColunas ? passoMm * (kColunas - 1) + larguraMm : larguraMm) * kPontosPorMm;
    const int alturaDots = alturaMm * kPontosPorMm;
    QByteArray out;
    out.reserve(produtos.size() * 200);
    // Seven labels in three columns give rows of 3, 3 and 1, since mid stops at the end of the
    // list. cel gets the same length as linhaEtq because zpl and ppla index both together.
    for (int i = 0; i < produtos.size(); i += porLinha) {
        const QList<Etiquetas::Etiqueta> linhaEtq = produtos.mid(i, porLinha);
        QList<Celula> cel;
        // Left edges lie one pitch apart, at 0, 280 and 560 dots; a label is 264 dots wide, which
        // leaves a gap of 16.
        for (int k = 0; k < linhaEtq.size(); ++k)
            cel.append({k * passoMm * kPontosPorMm, 0, larguraMm * kPontosPorMm, alturaDots});
        if (linguagem == Linguagem::ZPL)
            zpl(out, linhaEtq, cel, larguraDots, alturaDots, tipo == Tipo::TresColunas);
        else
            ppla(out, linhaEtq, cel, alturaDots, tipo == Tipo::TresColunas);
    }
    return out;
}

QStringList Portas()
{
    QStringList r{QString()};
    int seriais = 0;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts()) {
        if (seriais++ >= kMaximoSeriais)
            break;
        r.append(p.systemLocation());
    }
    // Device nodes are not regular files, so QDir::System is needed to list them. Without this
    // folder nothing is added.
    const QDir usb("/dev/usb");
    for (const QString& lp : usb.entryList({"lp*"}, QDir::System | QDir::Files, QDir::Name))
        r.append(QString::fromLatin1(kPrefixoUsb) + usb.filePath(lp));
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i)
        r.append(QString::fromLatin1(kPrefixoRaw) + QString::fromUtf8(dests[i].name));
    cupsFreeDests(n, dests);
    return r;
}

namespace {

[[noreturn]] void falha(const QString& porta, const QString& motivo)
{
    throw BalcoraError(QString("Não foi possível imprimir as etiquetas na porta %1: %2").arg(porta, motivo));
}

// Each CUPS step needs the one before: the job number opens the document, the data goes into it,
// and finishing it tells whether the server took it. The raw format has the bytes passed on
// without conversion.
void enviaCups(const QString& porta, const QString& fila, const QByteArray& dados)
{
    const QByteArray nome = fila.toUtf8();
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, nome.constData(), "Etiquetas", 0, nullptr);
    if (job <= 0)
        falha(porta, QString::fromUtf8(cupsLastErrorString()));
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, nome.constData(), job, "Etiquetas", CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE)
        falha(porta, QString::fromUtf8(cupsLastErrorString()));
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, dados.constData(), static_cast<size_t>(dados.size())) !=
        HTTP_STATUS_CONTINUE)
        falha(porta, QString::fromUtf8(cupsLastErrorString()));
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, nome.constData()) != IPP_STATUS_OK)
        falha(porta, QString::fromUtf8(cupsLastErrorString()));
}

void enviaArquivo(const QString& porta, const QString& caminho, const QByteArray& dados, bool dispositivo)
{
    QFile f(caminho);
    if (!f.open(dispositivo ? QIODevice::WriteOnly | QIODevice::Unbuffered : QIODevice::WriteOnly | QIODevice::Truncate))
        falha(porta, f.errorString());
    if (f.write(dados) != dados.size())
        falha(porta, f.errorString());
    f.close();
}

// Paths with these prefixes count as serial without a lookup; other text must match a port present
// now, by full location or short name.
bool serial(const QString& porta)
{
    if (porta.startsWith("/dev/tty") || porta.startsWith("/dev/pts/"))
        return true;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts())
        if (p.systemLocation() == porta || p.portName() == porta)
            return true;
    return false;
}

void enviaSerial(const QString& porta, const QByteArray& dados)
{
    QSerialPort s;
    s.setPortName(porta);
    if (!s.open(QIODevice::ReadWrite))
        falha(porta, s.errorString());
    s.setBaudRate(QSerialPort::Baud9600);
    s.setDataBits(QSerialPort::Data8);
    s.setParity(QSerialPort::NoParity);
    s.setStopBits(QSerialPort::OneStop);
    s.setFlowControl(QSerialPort::NoFlowControl);
    if (s.write(dados) != dados.size())
        falha(porta, s.errorString());
    // 9600 baud moves about 960 bytes a second: wait for the whole job.
    const int ms = 2000 + static_cast<int>(dados.size() / 960.0 * 1000 * 1.5);
    // write only queues the bytes and no event loop runs here, so they must be pushed out before
    // close. The limit holds for each wait: 4800 bytes take 5 s and get 2000 + 7500 = 9500 ms.
    while (s.bytesToWrite() > 0)
        if (!s.waitForBytesWritten(ms))
            falha(porta, s.errorString());
    s.close();
}

}  // namespace

// The order of the tests decides the route: prefixes first, then serial ports, and whatever is
// left is taken as a file path. "USB:/dev/usb/lp0" opens "/dev/usb/lp0".
void Envia(const QString& porta, const QByteArray& dados)
{
    const QString p = porta.trimmed();
    if (p.isEmpty())
        throw BalcoraError("Informe a porta da impressora de etiquetas");
    if (p.startsWith(kPrefixoRaw))
        return enviaCups(p, p.mid(QString(kPrefixoRaw).size()), dados);
    if (p.startsWith(kPrefixoUsb))
        return enviaArquivo(p, p.mid(QString(kPrefixoUsb).size()), dados, true);
    if (serial(p))
        return enviaSerial(p, dados);
    enviaArquivo(p, p, dados, false);
}

}  // namespace EtiquetasTermicas
