#include "registers/Documentos.h"

namespace Documentos {

namespace {

bool todosIguais(const QString& t)
{
    for (const QChar c : t)
        if (c != t[0])
            return false;
    return true;
}

int digito(int soma)
{
    const int r = soma % 11;
    return r < 2 ? 0 : 11 - r;
}

// The value of a CNPJ character: its code minus 48 ("0".."9" -> 0..9, "A".."Z" -> 17..42).
int valor(QChar c)
{
    return c.unicode() - 48;
}

bool cnpjConfere(const QString& t)
{
    static const int p1[12] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int p2[13] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    int s = 0;
    for (int i = 0; i < 12; ++i)
        s += valor(t[i]) * p1[i];
    const int d1 = digito(s);
    s = 0;
    for (int i = 0; i < 13; ++i)
        s += valor(t[i]) * p2[i];
    const int d2 = digito(s);
    return t[12].digitValue() == d1 && t[13].digitValue() == d2;
}

bool soDigitos(const QString& t)
{
    for (const QChar c : t)
        if (c < '0' || c > '9')
            return false;
    return true;
}

}  // namespace

bool isCPF(const QString& t)
{
    if (t.size() != 11 || !soDigitos(t) || todosIguais(t))
        return false;
    int s = 0;
    for (int i = 0; i < 9; ++i)
        s += t[i].digitValue() * (10 - i);
    const int d1 = digito(s);
    s = 0;
    for (int i = 0; i < 10; ++i)
        s += t[i].digitValue() * (11 - i);
    const int d2 = digito(s);
    return t[9].digitValue() == d1 && t[10].digitValue() == d2;
}

bool isCNPJ(const QString& t)
{
    if (t.size() != 14 || !soDigitos(t) || todosIguais(t))
        return false;
    return cnpjConfere(t);
}

bool isCNPJAlfanumerico(const QString& t)
{
    if (t.size() != 14 || todosIguais(t))
        return false;
    for (int i = 0; i < 12; ++i) {
        const QChar c = t[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    if (!t[12].isDigit() || !t[13].isDigit())
        return false;
    return cnpjConfere(t);
}

std::optional<QString> Valida(Tipo tipo, const QString& documento, bool obrigatorio)
{
    QString t = documento.trimmed();
    t.remove('.').remove('/').remove('-');
    if (t.isEmpty() && !obrigatorio)
        return std::nullopt;
    if (tipo == Tipo::CPF) {
        if (t.size() != 11 || !soDigitos(t))
            return QStringLiteral("CPF deve ter 11 dígitos. (Apenas números)");
        return isCPF(t) ? std::nullopt : std::optional<QString>(QStringLiteral("CPF inválido."));
    }
    t = t.toUpper();
    bool formato = t.size() == 14 && t[12].isDigit() && t[13].isDigit();
    for (int i = 0; formato && i < 12; ++i)
        formato = (t[i] >= '0' && t[i] <= '9') || (t[i] >= 'A' && t[i] <= 'Z');
    if (!formato)
        return QStringLiteral("CNPJ deve ter 14 dígitos. (Apenas números)");
    return isCNPJAlfanumerico(t) ? std::nullopt : std::optional<QString>(QStringLiteral("CNPJ inválido."));
}

}  // namespace Documentos
