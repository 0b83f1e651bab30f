#include "fiscal/nfe/Ibscbs.h"

#include "common/Errors.h"
#include "fiscal/nfe/Calculos.h"
#include "fiscal/nfe/Documento.h"
#include "fiscal/nfe/Validador.h"

#include <QDir>
#include <QFile>
#include <mutex>

namespace nfe::Ibscbs {

namespace {

// The data lines of a CSV text: comments and blank lines skipped, fields trimmed.
QList<QStringList> linhas(const QString& texto)
{
    QList<QStringList> r;
    for (const QString& l : texto.split('\n')) {
        const QString t = l.trimmed();
        if (t.isEmpty() || t.startsWith('#'))
            continue;
        QStringList campos = t.split(';');
        for (QString& c : campos)
            c = c.trimmed();
        r << campos;
    }
    return r;
}

QDate data(const QString& s, const QString& linha)
{
    const QDate d = QDate::fromString(s, Qt::ISODate);
    if (!d.isValid())
        throw BalcoraError(QString("Tabela do IBS/CBS: data inválida \"%1\" na linha \"%2\"").arg(s, linha));
    return d;
}

std::optional<Money> taxa(const QString& s, const QString& linha)
{
    if (s.isEmpty())
        return std::nullopt;
    const std::optional<Money> v = Money::parse(s);
    if (!v || v->isNegative())
        throw BalcoraError(QString("Tabela do IBS/CBS: alíquota inválida \"%1\" na linha \"%2\"").arg(s, linha));
    return v;
}

QString leArquivo(const QString& nome)
{
    QFile f(Validador::arquivoDados(nome));
    if (!f.open(QIODevice::ReadOnly))
        throw BalcoraError("Tabela do IBS/CBS não encontrada: " + f.fileName());
    return QString::fromUtf8(f.readAll());
}

}  // namespace

Tabela Tabela::deTexto(const QString& aliquotas, const QString& obrigatoriedade)
{
    Tabela t;
    for (const QStringList& c : linhas(aliquotas)) {
        const QString l = c.join(';');
        if (c.size() < 8)
            throw BalcoraError("Tabela do IBS/CBS: linha incompleta \"" + l + "\"");
        Aliquotas a{data(c[0], l), data(c[1], l), taxa(c[2], l),   taxa(c[3], l),
                    taxa(c[4], l), c[5].toInt(), c[6].toInt(), c[7].toInt()};
        if (a.fim < a.inicio)
            throw BalcoraError("Tabela do IBS/CBS: período invertido \"" + l + "\"");
        t.faixas_ << a;
    }
    for (const QStringList& c : linhas(obrigatoriedade)) {
        const QString l = c.join(';');
        bool ok = false;
        const int crt = c.value(0).toInt(&ok);
        if (c.size() < 2 || !ok)
            throw BalcoraError("Tabela do IBS/CBS: linha inválida \"" + l + "\"");
        t.desde_.insert(crt, data(c[1], l));
    }
    return t;
}

const Tabela& Tabela::padrao()
{
    static std::once_flag uma;
    static Tabela t;
    static QString erro;
    std::call_once(uma, [] {
        try {
            t = deTexto(leArquivo("ibscbs-aliquotas.csv"), leArquivo("ibscbs-obrigatoriedade.csv"));
        } catch (const BalcoraError& e) {
            erro = e.text();
        }
    });
    if (!erro.isEmpty())
        throw BalcoraError(erro);
    return t;
}

const Aliquotas* Tabela::aliquotas(const QDate& emissao) const
{
    for (const Aliquotas& a : faixas_)
        if (a.inicio <= emissao && emissao <= a.fim)
            return &a;
    return nullptr;
}

bool Tabela::exigido(int crt, const QDate& emissao) const
{
    const QDate d = desde_.value(crt);
    return d.isValid() && emissao >= d;
}

QString aviso(int crt, const QDate& hoje, int dias, const Tabela& t)
{
    for (int k = 0; k <= dias; ++k) {
        const QDate dia = hoje.addDays(k);
        if (!t.exigido(crt, dia))
            continue;
        const Aliquotas* a = t.aliquotas(dia);
        if (a && a->pCBS && a->pIBSUF && a->pIBSMun)
            continue;
        return QString("As alíquotas do IBS/CBS de %1 não estão todas na tabela (ibscbs-aliquotas.csv): a partir de %2 as "
                       "notas fiscais serão recusadas até que sejam informadas. Atualize o programa.")
            .arg(dia.year())
            .arg(dia.toString("dd/MM/yyyy"));
    }
    return {};
}

bool semValores(const QString& cst)
{
    return cst == "410";
}

void calcula(Documento& doc, const Tabela& t)
{
    const QDate dia = doc.ide.dhEmi.date();
    const Money cem = *Money::parse("100");
    for (Item& i : doc.det) {
        if (!i.IBSCBS)
            continue;
        // The item's value in the document's total: the IPI of an NF-e item included, so the
        // items' vItem add up to vNF.
        const Money ipi = i.IPI && doc.ide.mod == 55 ? i.IPI->vIPI : Money();
        i.vItem = i.vProd - i.vDesc + i.vFrete + i.vSeg + i.vOutro + ipi;
        IbsCbs& g = *i.IBSCBS;
        g.comValores = !semValores(g.CST);
        if (!g.comValores) {
            g.vBC = g.pIBSUF = g.vIBSUF = g.pIBSMun = g.vIBSMun = g.vIBS = g.pCBS = g.vCBS = Money();
            continue;
        }
        const Aliquotas* a = t.aliquotas(dia);
        // The IPI is not part of the base, as ICMS, PIS and COFINS are not.
        g.vBC = *i.vItem - ipi - i.ICMS.vICMS - i.PIS.valor - i.COFINS.valor;
        if (g.vBC.isNegative())
            g.vBC = Money();
        // A rate not published leaves the amounts at zero; the rules refuse the document.
        if (!a || !a->pCBS || !a->pIBSUF || !a->pIBSMun) {
            g.pIBSUF = g.vIBSUF = g.pIBSMun = g.vIBSMun = g.vIBS = g.pCBS = g.vCBS = Money();
            continue;
        }
        g.pIBSUF = *a->pIBSUF;
        g.pIBSMun = *a->pIBSMun;
        g.pCBS = *a->pCBS;
        g.vIBSUF = Calculos::centavosPar(g.vBC, g.pIBSUF, cem);
        g.vIBSMun = Calculos::centavosPar(g.vBC, g.pIBSMun, cem);
        g.vIBS = g.vIBSUF + g.vIBSMun;
        g.vCBS = Calculos::centavosPar(g.vBC, g.pCBS, cem);
    }
}

void aplica(Documento& doc, const Tabela& t)
{
    const bool exigido = t.exigido(doc.emitente.CRT, doc.ide.dhEmi.date());
    for (Item& i : doc.det) {
        if (!exigido) {
            i.IBSCBS.reset();
            i.vItem.reset();
        } else if (!i.IBSCBS) {
            i.IBSCBS = IbsCbs{};
        }
    }
    if (!exigido)
        return;
    // Items with codes missing are left for the rules to refuse, naming the product.
    for (const Item& i : doc.det)
        if (i.IBSCBS->CST.size() != 3 || i.IBSCBS->cClassTrib.size() != 6)
            return;
    calcula(doc, t);
}

}  // namespace nfe::Ibscbs
