#include "mail/ArquivoMes.h"

#include "common/Errors.h"
#include "common/Paths.h"
#include "db/Database.h"
#include "fiscal/config/Configuracao.h"
#include "fiscal/nfe/Leitor.h"
#include "fiscal/nfe/Xml.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>

namespace ArquivoMes {

namespace {

// Room a zip entry takes beyond its compressed bytes: the local header and the central
// directory record, each with the name, and some for extra fields.
qint64 custoEntrada(const QString& nome, qint64 comprimido)
{
    return comprimido + 30 + 46 + 2 * nome.toUtf8().size() + 64;
}
constexpr qint64 kFimArquivo = 22 + 64;

// The model of an access key (positions 21 and 22).
bool chaveDoModelo(const QString& chave, Tipo tipo)
{
    static const QRegularExpression re("^[0-9]{44}$");
    if (!re.match(chave).hasMatch())
        return false;
    return chave.mid(20, 2) == (tipo == Tipo::NFe ? QLatin1String("55") : QLatin1String("65"));
}

// The key of an authorised document (nfeProc whose protocol says 100 or 150); empty for
// anything else (a signed document still waiting, a denial, text that is not an NF-e).
QString chaveAutorizada(const QByteArray& xml)
{
    try {
        nfe::Xml::Doc d = nfe::Xml::le(xml);
        xmlNode* raiz = xmlDocGetRootElement(d.get());
        if (!raiz || xmlStrcmp(raiz->name, BAD_CAST "nfeProc") != 0)
            return {};
        xmlNode* inf = nfe::Xml::primeiro(nfe::Xml::primeiro(raiz, "protNFe"), "infProt");
        const QString cStat = nfe::Xml::valor(inf, "cStat");
        if (cStat != "100" && cStat != "150")
            return {};
        return nfe::Xml::valor(inf, "chNFe").trimmed();
    } catch (const BalcoraError&) {
        return {};
    }
}

// The name the folder gives a file, from the fiscal layer's own rule.
QString nomeArquivo(fiscal::Arquivo tipo, const QString& identificador, const QDate& data)
{
    fiscal::Configuracao c;
    return QFileInfo(fiscal::caminhoArquivo(c, tipo, identificador, data)).fileName();
}

QString colunaNumero(Tipo tipo)
{
    return tipo == Tipo::NFe ? QStringLiteral("numeroNFe") : QStringLiteral("numeroNFCe");
}

}  // namespace

QString nome(Tipo tipo)
{
    switch (tipo) {
    case Tipo::NFe: return QStringLiteral("NFe");
    case Tipo::NFCe: return QStringLiteral("NFCe");
    case Tipo::CFe: return QStringLiteral("CFe");
    }
    return {};
}

std::optional<Mes> mesDigitado(const QString& mes, const QString& ano, const QDate& hoje, QString* recusa)
{
    static const QRegularExpression doisDigitos("^[0-9]{1,2}$");
    static const QRegularExpression quatroDigitos("^[0-9]{4}$");
    const QString m = mes.trimmed();
    const QString a = ano.trimmed();
    Mes r;
    r.mes = doisDigitos.match(m).hasMatch() ? m.toInt() : 0;
    if (r.mes < 1 || r.mes > 12) {
        if (recusa)
            *recusa = "Mês inválido: informe um número de 1 a 12";
        return std::nullopt;
    }
    r.ano = quatroDigitos.match(a).hasMatch() ? a.toInt() : 0;
    if (r.ano < 1000 || r.ano > hoje.year()) {
        if (recusa)
            *recusa = QString("Ano inválido: informe o ano com quatro dígitos, até %1").arg(hoje.year());
        return std::nullopt;
    }
    return r;
}

Mes mesAnterior(const QDate& hoje)
{
    const QDate d = hoje.addMonths(-1);
    return Mes{d.year(), d.month()};
}

QString pastaDoAno(Tipo tipo, int ano)
{
    return Paths::inHome(nome(tipo) + "/" + QString::number(ano));
}

QString pasta(Tipo tipo, const Mes& mes)
{
    return Paths::inHome(nome(tipo) + "/" + mes.aaaa() + "/" + mes.mm());
}

QList<Zip::Entrada> documentos(Database& db, Tipo tipo, const Mes& mes)
{
    QList<Zip::Entrada> lista;
    QSet<QString> nomes;
    const QDir dir(pasta(tipo, mes));
    if (dir.exists())
        for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
            lista << Zip::Entrada{f.fileName(), f.absoluteFilePath(), {}};
            nomes.insert(f.fileName());
        }
    const auto acrescenta = [&](const QString& nomeArq, const QByteArray& xml) {
        if (nomes.contains(nomeArq))
            return;
        nomes.insert(nomeArq);
        lista << Zip::Entrada{nomeArq, {}, xml};
    };

    if (tipo == Tipo::CFe) {
        // Another till's coupons are only in the database: each coupon and its cancellation, named
        // as the folder names them, in the month of their own key (the device's date).
        static const QRegularExpression id("<infCFe[^>]*\\sId=\"CFe([0-9]{44})\"");
        const QString aamm = mes.aaaa().right(2) + mes.mm();
        QSqlQuery q = db.exec("select `XML`, cancelamento_xml from tab_nfce where emissao between :pDesde and :pFim "
                              "and COALESCE(numeroCfe, 0) <> 0 and `XML` is not null",
                              {{":pDesde", mes.inicio().addDays(-31)}, {":pFim", mes.fim()}});
        while (q.next())
            for (int c = 0; c < 2; ++c) {
                const QByteArray xml = q.value(c).toByteArray();
                const QString chave = id.match(QString::fromUtf8(xml.left(4096))).captured(1);
                if (chave.size() == 44 && chave.mid(2, 4) == aamm)
                    acrescenta((c == 0 ? "CFe" : "CFeC") + chave + ".xml", xml);
            }
        return lista;
    }

    // Authorised documents. The key stored beside the XML spares reading a document the
    // folder already has.
    const QVariantMap periodo{{":pIni", mes.inicio()}, {":pFim", mes.fim()}};
    QStringList consultas{QString("select arquivo_trasmitido, `XML` from tab_nfce where emissao between :pIni and :pFim "
                                  "and %1 is not null and `XML` is not null")
                              .arg(colunaNumero(tipo))};
    if (tipo == Tipo::NFe)
        consultas << "select arquivo_trasmitido, `XML` from tab_nota_entrada where emissao between :pIni and :pFim "
                     "and `XML` is not null";
    for (const QString& sql : consultas) {
        QSqlQuery q = db.exec(sql, periodo);
        while (q.next()) {
            const QString guardada = q.value(0).toString().trimmed();
            if (chaveDoModelo(guardada, tipo) && nomes.contains(nomeArquivo(fiscal::Arquivo::Documento, guardada, mes.inicio())))
                continue;
            const QByteArray xml = q.value(1).toByteArray();
            const QString chave = chaveAutorizada(xml);
            if (chaveDoModelo(chave, tipo))
                acrescenta(nomeArquivo(fiscal::Arquivo::Documento, chave, mes.inicio()), xml);
        }
    }

    // Accepted events registered in the month. The authority takes a cancellation within days of
    // the issue and a correction letter within 30 days, so only documents issued in the month
    // or in the 31 days before it can have one.
    QSqlQuery q = db.exec(QString("select cancelamento_xml, correcao_xml from tab_nfce where emissao between :pDesde and :pFim "
                                  "and %1 is not null and (cancelamento_xml is not null or correcao_xml is not null)")
                              .arg(colunaNumero(tipo)),
                          {{":pDesde", mes.inicio().addDays(-31)}, {":pFim", mes.fim()}});
    while (q.next())
        for (int c = 0; c < 2; ++c) {
            const QByteArray xml = q.value(c).toByteArray();
            if (xml.isEmpty())
                continue;
            nfe::EventoLido e;
            try {
                e = nfe::Leitor::leEvento(xml);
            } catch (const BalcoraError&) {
                continue;
            }
            const QDate dia = e.dhEvento.date();
            if ((e.cStat != "135" && e.cStat != "136" && e.cStat != "155") || dia < mes.inicio() || dia > mes.fim() ||
                !chaveDoModelo(e.chNFe, tipo) || e.nSeqEvento < 1 || e.nSeqEvento > 99)
                continue;
            const QString id = e.tpEvento + e.chNFe + QString::number(e.nSeqEvento).rightJustified(2, '0');
            try {
                acrescenta(nomeArquivo(fiscal::Arquivo::Evento, id, dia), xml);
            } catch (const BalcoraError&) {
                continue;  // a type of event that is not six digits names no file
            }
        }

    std::sort(lista.begin(), lista.end(), [](const Zip::Entrada& a, const Zip::Entrada& b) { return a.nome < b.nome; });
    return lista;
}

Pacote::Pacote(qint64 limite) : limite_(limite)
{
    if (!dir_.isValid())
        throw FileError("Não foi possível criar a pasta temporária dos arquivos: " + dir_.errorString());
}

QString Pacote::montaParte(const QList<Grupo>& grupos, const QString& externo, const QList<Ref>& refs, int numero)
{
    const QString pastaParte = QDir(dir_.path()).filePath(QString("parte%1").arg(numero));
    if (!QDir().mkpath(pastaParte))
        throw FileError("Não foi possível criar a pasta " + pastaParte);
    QList<Zip::Entrada> internos;
    for (int g = 0; g < grupos.size(); ++g) {
        QList<int> indices;
        for (const Ref& r : refs)
            if (r.grupo == g)
                indices << r.indice;
        if (indices.isEmpty())
            continue;
        QString caminho = completos_[g];
        if (indices.size() != itens_[g].size()) {
            caminho = QDir(pastaParte).filePath(grupos[g].arquivo);
            Zip::copia(caminho, completos_[g], indices);
        }
        internos << Zip::Entrada{grupos[g].arquivo, caminho, {}};
    }
    if (externo.isEmpty())
        return internos.value(0).arquivo;
    const QString caminho = QDir(pastaParte).filePath(externo);
    Zip::cria(caminho, internos, false);  // archives already compressed
    return caminho;
}

QStringList Pacote::monta(const QList<Grupo>& grupos, const QString& externo)
{
    completos_.clear();
    itens_.clear();
    const QString pastaCompletos = QDir(dir_.path()).filePath("completo");
    if (!QDir().mkpath(pastaCompletos))
        throw FileError("Não foi possível criar a pasta " + pastaCompletos);
    QList<Ref> todos;
    for (int g = 0; g < grupos.size(); ++g) {
        if (grupos[g].documentos.isEmpty()) {
            completos_ << QString();
            itens_ << QList<Zip::Item>();
            continue;
        }
        const QString caminho = QDir(pastaCompletos).filePath(grupos[g].arquivo);
        Zip::cria(caminho, grupos[g].documentos);
        completos_ << caminho;
        itens_ << Zip::itens(caminho);
        for (int i = 0; i < itens_[g].size(); ++i)
            todos << Ref{g, i, custoEntrada(itens_[g][i].nome, itens_[g][i].comprimido)};
    }
    if (externo.isEmpty() && todos.isEmpty())
        return {};

    const QString inteiro = montaParte(grupos, externo, todos, 0);
    if (QFileInfo(inteiro).size() <= limite_)
        return {inteiro};

    const auto grandeDemais = [this](const Ref& r) {
        return BalcoraError(QString("O arquivo %1 sozinho passa do limite de %2 MB por mensagem")
                                .arg(itens_[r.grupo][r.indice].nome)
                                .arg(QLocale().toString(static_cast<double>(limite_) / (1024 * 1024), 'g', 3)));
    };

    // Too big for one message: whole files, in order, filling each part up to the limit.
    const qint64 custoGrupo = externo.isEmpty() ? 0 : kFimArquivo + 30 + 46 + 64;
    QList<QList<Ref>> partes;
    qint64 ocupado = 0;
    int grupoAtual = -1;
    for (const Ref& r : todos) {
        const QString& nomeGrupo = grupos[r.grupo].arquivo;
        const qint64 novoGrupo = r.grupo != grupoAtual ? custoGrupo + 2 * nomeGrupo.toUtf8().size() : 0;
        if (kFimArquivo + custoGrupo + 2 * nomeGrupo.toUtf8().size() + r.custo > limite_)
            throw grandeDemais(r);
        if (partes.isEmpty() || ocupado + novoGrupo + r.custo > limite_) {
            partes << QList<Ref>();
            ocupado = kFimArquivo + custoGrupo + 2 * nomeGrupo.toUtf8().size();
            grupoAtual = r.grupo;
        } else {
            ocupado += novoGrupo;
            grupoAtual = r.grupo;
        }
        partes.last() << r;
        ocupado += r.custo;
    }

    // The estimate leaves room; should an archive still come out too big, its part is halved.
    QStringList caminhos;
    int pastaSeguinte = 1;
    for (int i = 0; i < partes.size();) {
        const QString caminho = montaParte(grupos, externo, partes[i], pastaSeguinte++);
        if (QFileInfo(caminho).size() > limite_) {
            if (partes[i].size() == 1)
                throw grandeDemais(partes[i][0]);
            const QList<Ref> segunda = partes[i].mid(partes[i].size() / 2);
            partes[i] = partes[i].mid(0, partes[i].size() / 2);
            partes.insert(i + 1, segunda);
            continue;
        }
        caminhos << caminho;
        ++i;
    }
    return caminhos;
}

}  // namespace ArquivoMes
