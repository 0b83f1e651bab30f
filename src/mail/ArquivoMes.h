#pragma once

#include "mail/Zip.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

class Database;

// The fiscal XML of a month, as the accountant receives them: the files kept in the kind's
// folder of the installation plus what the database holds and the folder lacks (a document
// issued on another till of the shop), zipped, and split into several archives when one would
// not fit a message.
namespace ArquivoMes {

enum class Tipo { NFe, NFCe, CFe };

// The folder name of the kind: "NFe", "NFCe", "CFe".
QString nome(Tipo tipo);

struct Mes {
    int ano = 0;
    int mes = 0;
    QString mm() const { return QString::number(mes).rightJustified(2, '0'); }
    QString aaaa() const { return QString::number(ano); }
    QDate inicio() const { return QDate(ano, mes, 1); }
    QDate fim() const { return inicio().addMonths(1).addDays(-1); }
};

// "Mês" and "Ano" as typed (they become parts of a path): the month 1 to 12 ("1" is "01") and a
// year of four digits up to `hoje`'s. Nothing when refused; `recusa` says why.
std::optional<Mes> mesDigitado(const QString& mes, const QString& ano, const QDate& hoje, QString* recusa);
// The month before `hoje`'s (January: December of the year before).
Mes mesAnterior(const QDate& hoje);

// home()/<kind>/<yyyy>/<mm>.
QString pasta(Tipo tipo, const Mes& mes);
// home()/<kind>/<yyyy>.
QString pastaDoAno(Tipo tipo, int ano);

// The month's documents of one kind, each once by key, by name: every file of the month's
// folder, then the authorised documents (tab_nfce.XML; tab_nota_entrada.XML for NF-e) and the
// accepted events (cancelamento_xml, correcao_xml) of the month kept in the database whose file
// the folder lacks, named as the folder names them. CF-e come from the folder only. Throws
// DbError.
QList<Zip::Entrada> documentos(Database& db, Tipo tipo, const Mes& mes);

// The archives of one send, in a private temporary folder (mode 0700) removed with this object,
// whatever happens.
class Pacote {
public:
    // `limite`: the bytes of attachment one message may carry. Throws FileError.
    explicit Pacote(qint64 limite);

    struct Grupo {
        QString arquivo;  // the archive's name: "NFe032026.zip"
        QList<Zip::Entrada> documentos;
    };

    // The archives to attach, one per message: with `externo` empty the one group's archive,
    // else the archive `externo` holding each group's archive (a group without documents has
    // none; with none at all `externo` is an empty archive). Above the limit the documents are
    // split by whole files, in order, into as many parts as needed, each archive named as the
    // whole would be. Throws FileError, and BalcoraError for one file larger than the limit.
    QStringList monta(const QList<Grupo>& grupos, const QString& externo = {});

    QString pasta() const { return dir_.path(); }

private:
    struct Ref {
        int grupo;
        int indice;
        qint64 custo;
    };
    QString montaParte(const QList<Grupo>& grupos, const QString& externo, const QList<Ref>& refs, int numero);

    QTemporaryDir dir_;
    qint64 limite_;
    QStringList completos_;              // each group's whole archive (empty: no documents)
    QList<QList<Zip::Item>> itens_;     // their entries
};

}  // namespace ArquivoMes
