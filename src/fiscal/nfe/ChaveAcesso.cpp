#include "fiscal/nfe/ChaveAcesso.h"

#include "common/Errors.h"
#include "fiscal/nfe/Documento.h"

#include <QRandomGenerator>

namespace nfe::ChaveAcesso {

namespace {

bool soDigitos(const QString& s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return !s.isEmpty();
}

// The alphanumeric CNPJ: twelve digits or capital letters and two check digits.
bool cnpjAlfanumerico(const QString& s)
{
    if (s.size() != 14 || !soDigitos(s.right(2)))
        return false;
    for (int i = 0; i < 12; ++i)
        if (!((s[i] >= u'0' && s[i] <= u'9') || (s[i] >= u'A' && s[i] <= u'Z')))
            return false;
    return true;
}

// A character's worth in a modulus-11 sum: its code minus 48 ('0' is 0, 'A' is 17).
int valor(QChar c)
{
    return c.unicode() - 48;
}

QString campo(qint64 valor, int tamanho, const char* nome)
{
    const QString s = QString::number(valor).rightJustified(tamanho, '0');
    if (valor < 0 || s.size() != tamanho)
        throw BalcoraError(QString("Chave de acesso: %1 inválido (%2)").arg(nome).arg(valor));
    return s;
}

}  // namespace

int digito(const QString& digitos43)
{
    int soma = 0, peso = 2;
    for (int i = digitos43.size() - 1; i >= 0; --i) {
        soma += valor(digitos43[i]) * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

QString limpa(const QString& texto)
{
    QString r;
    r.reserve(texto.size());
    for (QChar c : texto) {
        const QChar u = c.toUpper();
        if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z'))
            r += u;
    }
    if (r.size() == 47 && (r.startsWith(QLatin1String("CFE")) || r.startsWith(QLatin1String("NFE"))))
        r.remove(0, 3);
    return r;
}

int modelo(const QString& chave44)
{
    return chave44.size() == 44 ? chave44.mid(20, 2).toInt() : 0;
}

bool valida(const QString& chave44)
{
    return chave44.size() == 44 && soDigitos(chave44.left(6)) && cnpjAlfanumerico(chave44.mid(6, 14)) &&
           soDigitos(chave44.mid(20)) && digito(chave44.left(43)) == chave44[43].digitValue();
}

bool codigoNumericoAceito(const QString& cNF, int nNF)
{
    if (cNF.size() != 8 || !soDigitos(cNF))
        return false;
    if (cNF == QString::number(nNF).rightJustified(8, '0').right(8))
        return false;
    bool igual = true, sobe = true, desce = true;
    for (int i = 1; i < 8; ++i) {
        const int a = cNF[i - 1].digitValue(), b = cNF[i].digitValue();
        igual = igual && b == a;
        sobe = sobe && b == (a + 1) % 10;
        desce = desce && b == (a + 9) % 10;
    }
    return !igual && !sobe && !desce;
}

QString codigoNumerico(int nNF)
{
    for (;;) {
        const QString c = QString::number(QRandomGenerator::system()->bounded(100000000u)).rightJustified(8, '0');
        if (codigoNumericoAceito(c, nNF))
            return c;
    }
}

void gera(Documento& doc)
{
    Ide& ide = doc.ide;
    QString documento = doc.emitente.CNPJ.isEmpty() ? doc.emitente.CPF : doc.emitente.CNPJ;
    const bool cpf = doc.emitente.CNPJ.isEmpty();
    if (cpf ? !soDigitos(documento) || documento.size() != 11 : !cnpjAlfanumerico(documento))
        throw BalcoraError("Chave de acesso: CNPJ/CPF do emitente inválido");
    documento = documento.rightJustified(14, '0');
    if (ide.cNF.isEmpty())
        ide.cNF = codigoNumerico(ide.nNF);
    if (!codigoNumericoAceito(ide.cNF, ide.nNF))
        throw BalcoraError(QString("Chave de acesso: código numérico (cNF) %1 inválido para a nota %2").arg(ide.cNF).arg(ide.nNF));
    if (!ide.dhEmi.isValid())
        throw BalcoraError("Chave de acesso: data de emissão ausente");
    const QString base = campo(ide.cUF, 2, "cUF") + ide.dhEmi.toString("yyMM") + documento + campo(ide.mod, 2, "mod") +
                         campo(ide.serie, 3, "serie") + campo(ide.nNF, 9, "nNF") + campo(ide.tpEmis, 1, "tpEmis") + ide.cNF;
    ide.cDV = digito(base);
    doc.chave = base + QString::number(ide.cDV);
}

}  // namespace nfe::ChaveAcesso
