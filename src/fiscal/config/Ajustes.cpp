#include "fiscal/config/Ajustes.h"

#include "common/IniFile.h"
#include "common/Secrets.h"
#include "db/Database.h"
#include "fiscal/nfe/Regras.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringList>

namespace fiscal::ajustes {

namespace {

using Campos = QList<QPair<const char*, QVariant>>;

Recusa recusa(const char* campo, const QString& regra)
{
    const QString c = QString::fromUtf8(campo);
    return {c, QString("Valor inválido em \"%1\": %2").arg(c, regra)};
}

bool casa(const char* padrao, const QString& texto)
{
    return QRegularExpression(QString::fromLatin1(padrao)).match(texto).hasMatch();
}

// A whole number of at most `digitos` digits; empty reads as 0.
std::optional<Recusa> inteiro(const QString& texto, int digitos, const char* campo, qint64* valor)
{
    const QString t = texto.trimmed();
    if (t.isEmpty()) {
        *valor = 0;
        return std::nullopt;
    }
    if (!casa(QString("^[0-9]{1,%1}$").arg(digitos).toLatin1().constData(), t))
        return recusa(campo, QString("informe um número inteiro de 0 a %1").arg(QString(digitos, '9')));
    *valor = t.toLongLong();
    return std::nullopt;
}

std::optional<Recusa> positivo(const QString& texto, const char* campo, qint64* valor)
{
    const QString t = texto.trimmed();
    if (!casa("^[0-9]{1,4}$", t) || t.toInt() <= 0)
        return recusa(campo, "informe um número inteiro maior que zero, até 9999");
    *valor = t.toLongLong();
    return std::nullopt;
}

std::optional<Recusa> texto(const QString& valor, int tamanho, const char* campo)
{
    if (valor.size() > tamanho)
        return recusa(campo, QString("no máximo %1 caracteres").arg(tamanho));
    return std::nullopt;
}

QVariant nuloSeVazio(const QString& t)
{
    return t.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(t);
}

// The table's only row: updated when it exists (any duplicates with it), inserted otherwise. The
// count locks the table's rows, so two tills saving at once never insert two rows. Column names
// come from this file, never from what was typed.
void gravaLinha(Database& db, const char* tabela, const Campos& campos)
{
    const QString t = QString::fromLatin1(tabela);
    const bool existe = db.scalar("SELECT COUNT(*) FROM " + t + " FOR UPDATE").toInt() > 0;
    QStringList nomes, marcas;
    QVariantMap p;
    for (const auto& [coluna, valor] : campos) {
        const QString c = QString::fromLatin1(coluna);
        nomes << c;
        marcas << ":p_" + c;
        p.insert(":p_" + c, valor);
    }
    if (existe) {
        QStringList sets;
        for (int i = 0; i < nomes.size(); ++i)
            sets << nomes[i] + " = " + marcas[i];
        db.exec("UPDATE " + t + " SET " + sets.join(", "), p);
    } else {
        db.exec("INSERT INTO " + t + " (" + nomes.join(", ") + ") VALUES (" + marcas.join(", ") + ")", p);
    }
}

const char* tabelaDe(Modelo m)
{
    return m == Modelo::NFCe ? "tab_config_nfce" : "tab_config_nfe";
}

QString textoOuVazio(const QSqlQuery& q, const char* coluna)
{
    const QVariant v = q.value(coluna);
    return v.isNull() ? QString() : v.toString();
}

}  // namespace

std::optional<QString> documentoContador(const QString& digitado)
{
    QString d = digitado;
    d.remove(QRegularExpression(R"([.\-/\\\s])"));
    d = d.toUpper();
    if ((d.size() == 11 && nfe::Regras::cpfValido(d)) || (d.size() == 14 && nfe::Regras::cnpjValido(d)))
        return d;
    return std::nullopt;
}

bool emailValido(const QString& email)
{
    // One "@", no blanks, a dotted domain of letters, digits and hyphens.
    return email.size() <= 254 &&
           casa(R"(^[A-Za-z0-9!#$%&'*+/=?^_`{|}~.\-]+@[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?)+$)",
                email);
}

Documento carregaDocumento(Database& db, Modelo modelo)
{
    Documento d;
    const bool nfce = modelo == Modelo::NFCe;
    QSqlQuery q = db.exec(QString("select * from %1 limit 1").arg(QString::fromLatin1(tabelaDe(modelo))));
    if (q.next()) {
        d.existe = true;
        d.ambiente = textoOuVazio(q, "ambiente");
        d.numeroHomologacao = textoOuVazio(q, "numero_homologacao");
        d.serieHomologacao = textoOuVazio(q, "serie_homologacao");
        d.numeroProducao = textoOuVazio(q, "numero_producao");
        d.serieProducao = textoOuVazio(q, "serie_producao");
        d.largura = textoOuVazio(q, "largura_danfe");
        d.formaImpressao = textoOuVazio(q, "forma_impressao");
        d.mensagem = textoOuVazio(q, nfce ? "mensagem_danfe" : "dados_adicionais");
        if (nfce) {
            d.idCsc = textoOuVazio(q, "id_csc");
            d.tokenCsc = Secrets::open(textoOuVazio(q, "token_csc"));
        }
    }
    if (nfce && d.largura.toInt() <= 0)
        d.largura = QString::number(LarguraPadraoNFCe);
    d.cnpjContador = cnpjContador();
    return d;
}

std::optional<Recusa> gravaDocumento(Database& db, Modelo modelo, const Documento& d, IniFile& contador)
{
    const bool nfce = modelo == Modelo::NFCe;
    qint64 numH = 0, serH = 0, numP = 0, serP = 0, largura = 0;
    if (auto e = inteiro(d.numeroHomologacao, 9, campo::NumeroHomologacao, &numH))
        return e;
    if (auto e = inteiro(d.serieHomologacao, 3, campo::SerieHomologacao, &serH))
        return e;
    if (auto e = inteiro(d.numeroProducao, 9, campo::NumeroProducao, &numP))
        return e;
    if (auto e = inteiro(d.serieProducao, 3, campo::SerieProducao, &serP))
        return e;
    const QString idCsc = d.idCsc.trimmed();
    const QString token = d.tokenCsc.trimmed();
    if (nfce) {
        if (auto e = positivo(d.largura, campo::Largura, &largura))
            return e;
        if (!idCsc.isEmpty() && !casa("^[0-9]{1,6}$", idCsc))
            return recusa(campo::IdCsc, "informe somente dígitos, no máximo 6");
        if (!token.isEmpty() && !casa("^[A-Za-z0-9]{1,36}$", token))
            return recusa(campo::TokenCsc, "informe somente letras e dígitos, no máximo 36");
    }
    if (auto e = texto(d.mensagem, 255, nfce ? campo::MensagemDanfe : campo::DadosAdicionais))
        return e;
    QString contadorDoc;
    if (!d.cnpjContador.trimmed().isEmpty()) {
        const std::optional<QString> doc = documentoContador(d.cnpjContador);
        if (!doc)
            return recusa(campo::CnpjContador, "CNPJ ou CPF inválido (confira os dígitos)");
        contadorDoc = *doc;
    }

    Campos campos = {{"ambiente", nuloSeVazio(d.ambiente)},
                     {"numero_homologacao", numH},
                     {"serie_homologacao", serH},
                     {"numero_producao", numP},
                     {"serie_producao", serP},
                     {"forma_impressao", nuloSeVazio(d.formaImpressao)},
                     {nfce ? "mensagem_danfe" : "dados_adicionais", d.mensagem}};
    if (nfce) {
        campos << qMakePair("largura_danfe", QVariant(largura));
        campos << qMakePair("id_csc", idCsc.isEmpty() ? QVariant(QMetaType(QMetaType::Int)) : QVariant(idCsc.toInt()));
        campos << qMakePair("token_csc", token.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(Secrets::seal(token)));
    }

    Transaction t(db);
    gravaLinha(db, tabelaDe(modelo), campos);
    // The file inside the row's transaction: when it cannot be written the row is rolled back;
    // when the commit fails the file gets its former content back.
    const bool existia = contador.exists();
    const QString antes = contador.readString("contador", "cnpj");
    contador.writeString("contador", "cnpj", contadorDoc);
    try {
        t.commit();
    } catch (...) {
        if (existia)
            contador.writeString("contador", "cnpj", antes);
        else
            QFile::remove(contador.path());
        throw;
    }
    return std::nullopt;
}

Sat carregaSat(Database& db)
{
    Sat s;
    QSqlQuery q = db.exec("select * from tab_config_sat limit 1");
    if (!q.next()) {
        s.versao = "0.07";
        s.margemDireita = s.margemEsquerda = "0";
        s.formaImpressao = QString::fromUtf8(ImprimirDireto);
        s.largura = QString::number(LarguraPadraoNFCe);
        return s;
    }
    s.existe = true;
    s.fabricante = textoOuVazio(q, "fabricante");
    s.dll = textoOuVazio(q, "dll");
    s.ativacao = Secrets::open(textoOuVazio(q, "ativacao"));
    s.assinatura = textoOuVazio(q, "assinatura");
    s.versao = textoOuVazio(q, "versao");
    s.margemDireita = textoOuVazio(q, "margem_direita");
    s.margemEsquerda = textoOuVazio(q, "margem_esquerda");
    s.largura = textoOuVazio(q, "largura_cupom");
    s.mensagem = textoOuVazio(q, "mensagem_cupom");
    s.formaImpressao = textoOuVazio(q, "forma_impressao");
    return s;
}

std::optional<Recusa> gravaSat(Database& db, const Sat& s, bool exigeSat)
{
    if (exigeSat) {
        const QPair<const QString*, const char*> obrigatorios[] = {
            {&s.fabricante, campo::Fabricante}, {&s.dll, campo::Dll}, {&s.ativacao, campo::Ativacao},
            {&s.assinatura, campo::Vinculacao}};
        for (const auto& [valor, nome] : obrigatorios)
            if (valor->trimmed().isEmpty())
                return Recusa{QString::fromUtf8(nome), QString::fromUtf8(ObrigatoriosSat)};
    }
    if (auto e = texto(s.dll, 255, campo::Dll))
        return e;
    if (auto e = texto(s.ativacao, 32, campo::Ativacao))
        return e;
    if (auto e = texto(s.assinatura, 344, campo::Vinculacao))
        return e;
    for (const auto& [margem, nome] : {qMakePair(&s.margemDireita, campo::MargemDireita),
                                       qMakePair(&s.margemEsquerda, campo::MargemEsquerda)}) {
        const QString m = margem->trimmed();
        if (!m.isEmpty() && !casa("^[0-9]{1,3}([.,][0-9]{1,2})?$", m))
            return recusa(nome, "informe um número, como 2 ou 2,5");
    }
    qint64 largura = 0;
    if (auto e = positivo(s.largura, campo::LarguraBobina, &largura))
        return e;
    if (auto e = texto(s.mensagem, 255, campo::MensagemCupom))
        return e;

    Transaction t(db);
    gravaLinha(db, "tab_config_sat",
               {{"fabricante", s.fabricante},
                {"dll", s.dll},
                {"ativacao", s.ativacao.isEmpty() ? QString() : Secrets::seal(s.ativacao)},
                {"assinatura", s.assinatura},
                {"versao", s.versao},
                {"margem_direita", s.margemDireita.trimmed()},
                {"margem_esquerda", s.margemEsquerda.trimmed()},
                {"largura_cupom", largura},
                {"mensagem_cupom", s.mensagem},
                {"forma_impressao", s.formaImpressao}});
    t.commit();
    return std::nullopt;
}

Certificado carregaCertificado(Database& db)
{
    Certificado c;
    QSqlQuery q = db.exec("select certificado, senha_certificado from tab_certificado limit 1");
    if (q.next()) {
        c.existe = true;
        c.numeroSerie = q.value(0).toString().trimmed();
        c.senha = Secrets::open(q.value(1).toString());
    }
    return c;
}

void gravaCertificado(Database& db, const QString& numeroSerie, const QString& senha)
{
    Transaction t(db);
    db.exec("DELETE FROM tab_certificado");
    db.exec("INSERT INTO tab_certificado (certificado, senha_certificado) VALUES (:pCertificado, :pSenha)",
            {{":pCertificado", numeroSerie}, {":pSenha", Secrets::seal(senha)}});
    t.commit();
}

void apagaCertificado(Database& db)
{
    db.exec("DELETE FROM tab_certificado");
}

QString emailContador(const IniFile& configXml)
{
    return configXml.readString("Configuracao", "Email");
}

std::optional<Recusa> gravaEmailContador(IniFile& configXml, const QString& email)
{
    const QString e = email.trimmed();
    if (e.isEmpty())
        return Recusa{QString::fromUtf8(campo::EmailContador), "Preencha o email do contador"};
    if (!emailValido(e))
        return recusa(campo::EmailContador, "endereço de email inválido");
    configXml.writeString("Configuracao", "Email", e);
    return std::nullopt;
}

}  // namespace fiscal::ajustes
