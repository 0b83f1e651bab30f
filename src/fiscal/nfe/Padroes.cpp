/*
 * Supplies two ready-made pieces of a note: the infRespTec data from the settings and the
 * PIS/COFINS code that goes with the CRT.
 */
#include "fiscal/nfe/Padroes.h"

#include "common/IniFile.h"
#include "common/Paths.h"

#include <QRegularExpression>

namespace nfe::Padroes {

std::optional<RespTec> responsavelTecnico(const IniFile& conf)
{
    const QString secao = "responsavel_tecnico";
    QString cnpj = conf.readString(secao, "cnpj");
    // Punctuation goes before counting, so 12.345.678/0001-95 passes with its 14 digits; another
    // length counts as not set.
    cnpj.remove(QRegularExpression("[^0-9]"));
    if (cnpj.size() != 14)
        return std::nullopt;
    QString fone = conf.readString(secao, "fone");
    fone.remove(QRegularExpression("[^0-9]"));
    return RespTec{cnpj, conf.readString(secao, "contato"), conf.readString(secao, "email"), fone};
}

std::optional<RespTec> responsavelTecnico()
{
    return responsavelTecnico(IniFile(Paths::settingsFile()));
}

PisCofins pisCofins(int crt)
{
    PisCofins p;
    p.CST = crt == 3 ? "99" : "49";
    return p;
}

}  // namespace nfe::Padroes
