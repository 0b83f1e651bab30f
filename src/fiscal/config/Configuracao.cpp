/*
 * Collects the fiscal settings of one document model from the database and contador.ini, and uses
 * them to open the certificate and file the XML. le() fills a fresh Configuracao on each call,
 * starting from the struct's defaults, so a table without a row simply leaves its fields at those
 * defaults. The stored password travels sealed inside the struct and is opened only when
 * certificado() needs it. salvaArquivo() takes its path from caminhoArquivo(), which checks the
 * identifier and the date before a folder or file is touched.
 */
#include "fiscal/config/Configuracao.h"

#include "common/Errors.h"
#include "common/IniFiles.h"
#include "common/Paths.h"
#include "common/Secrets.h"
#include "db/Database.h"
#include "fiscal/certificates/Certificados.h"
#include "fiscal/config/EscolhaCertificado.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlQuery>

namespace fiscal {

namespace {

// Only the four separators and the outer blanks go: "123.456.789-09" becomes "12345678909".
// Letters and blanks inside the text stay as they are.
QString semPontuacao(QString documento)
{
    documento.remove(QRegularExpression(R"([.\-/\\])"));
    return documento.trimmed();
}

}  // namespace

QString cnpjContador()
{
    return semPontuacao(IniFiles::contador().readString("contador", "cnpj"));
}

// The environment has to be settled before number and series are read, because it decides which
// pair of columns they come from.
Configuracao le(Database& db, Modelo modelo)
{
    Configuracao c;
    c.modelo = modelo;
    c.pastaSchemas = Paths::inHome("schemas");
    c.pastaSalvar = Paths::inHome(modelo == Modelo::NFCe ? "NFCe" : "NFe");

    const bool nfce = modelo == Modelo::NFCe;
    QSqlQuery q = db.exec(nfce ? "select * from tab_config_nfce limit 1" : "select * from tab_config_nfe limit 1");
    if (q.next()) {
        // The comparison is exact apart from outer blanks, so "produção" in lower case gives tpAmb
        // 2 as well.
        c.tpAmb = q.value("ambiente").toString().trimmed() == QString::fromUtf8(Producao) ? 1 : 2;
        // In production the columns are numero_producao and serie_producao, otherwise
        // numero_homologacao and serie_homologacao; each environment keeps its own sequence.
        const char* sufixo = c.producao() ? "_producao" : "_homologacao";
        c.numero = q.value(QString("numero") + sufixo).toLongLong();
        c.serie = q.value(QString("serie") + sufixo).toInt();
        c.larguraDanfe = q.value("largura_danfe").toInt();
        c.mensagem = q.value(nfce ? "mensagem_danfe" : "dados_adicionais").toString();
        c.selecionarImpressora = q.value("forma_impressao").toString() == QString::fromUtf8(SelecionarImpressora);
        if (nfce) {
            c.idCsc = q.value("id_csc").isNull() ? QString() : q.value("id_csc").toString().trimmed();
            c.csc = Secrets::open(q.value("token_csc").toString()).trimmed();
        }
    }
    // This runs outside the row's block so that a missing row also gets the default width. For the
    // NF-e a width of 0 stays 0.
    if (nfce && c.larguraDanfe <= 0)
        c.larguraDanfe = LarguraPadraoNFCe;

    // The issuer is the row with the lowest codigo. abreVerificado() picks it by the same order,
    // so both must change together.
    QSqlQuery e = db.exec("select cnpj_cpf, nome_uf, codigo_uf, caminhologotipo from tab_emitente order by codigo limit 1");
    if (e.next()) {
        // Letters are kept and upper-cased, which leaves a CNPJ containing letters intact while
        // its punctuation goes.
        c.cnpjEmitente = e.value(0).toString().remove(QRegularExpression("[^0-9A-Za-z]")).toUpper();
        c.uf = e.value(1).toString().trimmed().toUpper();
        c.codigoUf = e.value(2).toInt();
        c.logotipo = e.value(3).toString().trimmed();
    }

    QSqlQuery k = db.exec("select certificado, senha_certificado from tab_certificado limit 1");
    if (k.next()) {
        c.numeroSerie = k.value(0).toString().trimmed();
        c.senhaSelada = k.value(1).toString();
    }

    c.cnpjContador = cnpjContador();
    return c;
}

certificados::Certificado Configuracao::certificado() const
{
    if (numeroSerie.isEmpty())
        throw BalcoraError("Nenhum certificado digital foi escolhido; escolha-o em Configurações > Certificado");
    const QString arquivo = arquivoDoCertificado(numeroSerie);
    if (arquivo.isEmpty())
        throw BalcoraError(QString("O certificado digital %1 não está na pasta de certificados %2")
                               .arg(numeroSerie, certificados::pasta()));
    return certificados::Certificado::abre(arquivo, Secrets::open(senhaSelada));
}

// Each kind of file has its own pattern: 44 digits for a document, 52 for an event (6 + 44 + 2)
// and 41 characters for a disabling (4 + 14 + 23). An identifier that does not match leaves the
// name empty, and that is what raises the error below.
QString caminhoArquivo(const Configuracao& c, Arquivo tipo, const QString& identificador, const QDate& data)
{
    static const QRegularExpression chave("^[0-9]{44}$");
    static const QRegularExpression evento("^[0-9]{52}$");
    static const QRegularExpression inutilizacao("^[0-9]{4}[0-9A-Z]{14}[0-9]{23}$");
    QString nome;
    switch (tipo) {
    case Arquivo::Documento:
        if (chave.match(identificador).hasMatch())
            nome = identificador + "-nfe.xml";
        break;
    case Arquivo::Evento:
        if (evento.match(identificador).hasMatch())
            nome = identificador + "-procEventoNFe.xml";
        break;
    case Arquivo::Inutilizacao:
        if (inutilizacao.match(identificador).hasMatch())
            nome = identificador + "-procInutNFe.xml";
        break;
    }
    if (nome.isEmpty())
        throw BalcoraError(QString("Identificador \"%1\" inválido para o nome do arquivo XML").arg(identificador));
    if (!data.isValid())
        throw BalcoraError("Data inválida para a pasta do arquivo XML " + nome);
    // A document issued in March 2024 goes to 2024/03/<chave>-nfe.xml below the save folder.
    return QDir(c.pastaSalvar).filePath(data.toString("yyyy") + "/" + data.toString("MM") + "/" + nome);
}

QString salvaArquivo(const Configuracao& c, Arquivo tipo, const QString& identificador, const QDate& data,
                     const QByteArray& xml)
{
    const QString caminho = caminhoArquivo(c, tipo, identificador, data);
    const QString pasta = QFileInfo(caminho).absolutePath();
    if (!QDir().mkpath(pasta))
        throw FileError("Não foi possível criar a pasta " + pasta);
    // QSaveFile writes to a temporary file and renames it in commit(). If opening or writing
    // fails, the chain stops before the commit and a file already at the path keeps its content.
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size() || !f.commit())
        throw FileError(QString("Não foi possível gravar o arquivo %1: %2").arg(caminho, f.errorString()));
    return caminho;
}

}  // namespace fiscal
