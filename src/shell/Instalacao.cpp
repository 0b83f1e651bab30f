/*
 * Finds the shipped data, copies it into the installation folder and cleans up there after
 * software updates. Schema files take two steps: instalaArquivos puts them in the installation
 * folder and ManutencaoSchemas moves the listed ones to "schemas". An update script goes through
 * IniciaScriptAtualizacao, which compares it with the hash in VersaoLocal.ini, and later through
 * ApagaScriptAtualizacao, which removes both script and hash. Paths::home() is the folder these
 * steps share.
 */
#include "shell/Instalacao.h"

#include "common/IniFile.h"
#include "common/IniFiles.h"
#include "common/Paths.h"
#include "maintenance/PacoteAtualizacao.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace Instalacao {

QString pastaDados()
{
    const QByteArray env = qgetenv("BALCORA_DATA_DIR");
    // A variable that is set but empty counts as not set.
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    const QString beside = QCoreApplication::applicationDirPath() + "/../share/balcora";
    // The city file marks a real data folder; the folder's existence alone is not enough. For a
    // program in /opt/app/bin the result is /opt/app/share/balcora, with the ".." resolved.
    if (QFileInfo::exists(beside + "/tab_cidades.csv"))
        return QDir::cleanPath(beside);
    // The last resort is a path fixed when the program was built, returned without a check that it
    // exists.
    return QStringLiteral(BALCORA_SOURCE_DIR "/data");
}

void instalaArquivos(const QString& dataDir)
{
    // The folder must exist before the copies below, because QFile::copy does not create folders.
    Paths::ensureHome();
    const QDir data(dataDir);
    // Both names are filled from the same shipped file, tab_cidades.csv. A file already there is
    // kept, even if its content differs.
    for (const char* target : {"cidades.txt", "tab_cidades.csv"}) {
        const QString dest = Paths::inHome(target);
        if (!QFileInfo::exists(dest))
            QFile::copy(data.filePath("tab_cidades.csv"), dest);
    }
    const QDir xsd(data.filePath("nfe-schemas"));
    for (const QString& name : xsd.entryList({"*.xsd"}, QDir::Files)) {
        // Both places are checked because ManutencaoSchemas moves the files away. Without the
        // second test a moved schema would be copied again, and the next move would replace the
        // one in "schemas".
        if (!QFileInfo::exists(Paths::inHome(name)) && !QFileInfo::exists(Paths::inHome("schemas/" + name)))
            QFile::copy(xsd.filePath(name), Paths::inHome(name));
    }
    // Written on every call, unlike the copies above, so the number follows the program that is
    // installed.
    IniFile(Paths::inHome("VersaoLocal.ini")).writeString("VersaoLocal", "Numero", BALCORA_VERSION);
}

const QStringList& listaSchemas()
{
    // ManutencaoSchemas looks for these names only. A schema that is not listed stays in the
    // installation folder, so a new one has to be added here to be moved.
    static const QStringList names = {
        "Averb_v1.00.xsd", "confRecebto_v1.00.xsd", "e110140NFCe_v1.00.xsd", "e111502_v1.00.xsd",
        "envEventoCancNFe_v1.00.xsd", "CCe_v1.00.xsd", "retEnvCCe_v1.00.xsd",
        "schemasretEventoEPEC_v0.01.xsd", "consCad_v2.00.xsd", "consNFeDest_v1.01.xsd",
        "consReciNFe_v3.10.xsd", "consReciNFe_v4.00.xsd", "consSitNFe_v3.10.xsd", "consSitNFe_v4.00.xsd",
        "consStatServ_v3.10.xsd", "consStatServ_v4.00.xsd", "distDFeInt_v1.00.xsd", "distDFeInt_v1.01.xsd",
        "downloadNFe_v1.00.xsd", "e110110_v1.00.xsd", "e110111_v1.00.xsd", "e110112_v1.00.xsd",
        "e110130_v1.00.xsd", "e110131_v1.00.xsd", "e110140_v1.00.xsd", "e110140NFe_v1.00.xsd",
        "e110150_v1.00.xsd", "e111500_v1.00.xsd", "e111501_v1.00.xsd", "e111503_v1.00.xsd",
        "e210200_v1.00.xsd", "e210210_v1.00.xsd", "e210220_v1.00.xsd", "e210240_v1.00.xsd",
        "e411500_v1.00.xsd", "e411501_v1.00.xsd", "e411502_v1.00.xsd", "e411503_v1.00.xsd",
        "e610130_v1.00.xsd", "e610131_v1.00.xsd", "e790700_v1.00.xsd", "e990900_v1.00.xsd",
        "e990910_v1.00.xsd", "envAverb_v1.00.xsd", "envCancelPProrrogNFe_v1.0.xsd", "envCCe_v1.00.xsd",
        "envComprovanteEntregaNFe_v1.00.xsd", "envConfRecebto_v1.00.xsd", "envEPEC_v1.00.xsd",
        "envEvento_v1.00.xsd", "envEventoAtorInteressado_v1.00.xsd", "envEventoCancEntregaNFe_v1.00.xsd",
        "envEventoCancSubst_v1.00.xsd", "envEventoEntregaNFe_v1.00.xsd", "envFiscoNfe_v1.0.xsd",
        "enviNFe_v3.10.xsd", "enviNFe_v4.00.xsd", "envPProrrogNFe_v1.0.xsd", "envRemIndus_v1.00.xsd",
        "envSuframaInternaliza_v1.00.xsd", "envSuframaVistoria_v1.00.xsd", "EPEC_v1.00.xsd",
        "eventoAtorInteressado_v1.00.xsd", "eventoCancEntregaNFe_v1.00.xsd", "eventoCancNFe_v1.00.xsd",
        "eventoCancSubst_v1.00.xsd", "eventoEntregaNFe_v1.00.xsd", "eventoEPEC_v0.01.xsd",
        "eventoEPEC_v1.00.xsd", "eventoRemIndus_v1.00.xsd", "inutNFe_v3.10.xsd", "inutNFe_v4.00.xsd",
        "leiauteAverb_v1.00.xsd", "leiauteCCe_v1.00.xsd", "leiauteComprovanteEntregaNFe_v1.00.xsd",
        "leiauteConfRecebto_v1.00.xsd", "leiauteConsNFeDest_v1.01.xsd", "leiauteConsSitNFe_v3.10.xsd",
        "leiauteConsSitNFe_v4.00.xsd", "leiauteConsStatServ_v3.10.xsd", "leiauteConsStatServ_v4.00.xsd",
        "leiauteConsultaCadastro_v2.00.xsd", "leiauteDownloadNFe_v1.00.xsd", "leiauteEPEC_v1.00.xsd",
        "leiauteEvento_v1.00.xsd", "leiauteEventoAtorInteressado_v1.00.xsd",
        "leiauteEventoCancEntregaNFe_v1.00.xsd", "leiauteEventoCancNFe_v1.00.xsd",
        "leiauteEventoCancSubst_v1.00.xsd", "leiauteEventoEntregaNFe_v1.00.xsd", "leiauteInutNFe_v3.10.xsd",
        "leiauteInutNFe_v4.00.xsd", "leiauteNFe_v3.10.xsd", "leiauteNFe_v4.00.xsd",
        "leiauteRemIndus_v1.00.xsd", "leiauteSuframaInternaliza_v1.00.xsd",
        "leiauteSuframaVistoria_v1.00.xsd", "nfe_v3.10.xsd", "nfe_v4.00.xsd", "procAverbNFe_v1.00.xsd",
        "procCCeNFe_v1.00.xsd", "procComprovanteEntregaNFe_v1.00.xsd", "procConfRecebtoNFe_v1.00.xsd",
        "procEPEC_v1.00.xsd", "procEventoAtorInteressado_v1.00.xsd", "procEventoCancEntregaNFe_v1.00.xsd",
        "procEventoCancNFe_v1.00.xsd", "procEventoCancSubst_v1.00.xsd", "procEventoEntregaNFe_v1.00.xsd",
        "procEventoNFe_v1.00.xsd", "procEventoNFe_v99.99.xsd", "procInutNFe_v3.10.xsd",
        "procInutNFe_v4.00.xsd", "procNFe_v3.10.xsd", "procNFe_v4.00.xsd", "procRemIndus_v1.00.xsd",
        "resEvento_v1.00.xsd", "resEvento_v1.01.xsd", "resNFe_v1.00.xsd", "resNFe_v1.01.xsd",
        "retComprovanteEntregaNFe_v1.00.xsd", "retconsNFeDest_v1.01.xsd", "retConsReciNFe_v3.10.xsd",
        "retConsReciNFe_v4.00.xsd", "retConsSitNFe_v3.10.xsd", "retConsSitNFe_v4.00.xsd",
        "retConsStatServ_v3.10.xsd", "retConsStatServ_v4.00.xsd", "retDistDFeInt_v1.00.xsd",
        "retDistDFeInt_v1.01.xsd", "retDownloadNFe_v1.00.xsd", "retEnvAverb_v1.00.xsd",
        "retEnvCancelPProrrogNFe_v1.0.xsd", "retEnvConfRecebto_v1.00.xsd", "retEnvEPEC_v1.00.xsd",
        "retEnvEvento_v1.00.xsd", "retEnvEventoAtorInteressado_v1.00.xsd", "retEnvEventoCancNFe_v1.00.xsd",
        "retEnvEventoCancSubst_v1.00.xsd", "retEnvFiscoNFe_v1.0.xsd", "retEnviNFe_v3.10.xsd",
        "retEnviNFe_v4.00.xsd", "retEnvRemIndus_v1.00.xsd", "retEnvSuframaInternaliza_v1.00.xsd",
        "retEnvSuframaVistoria_v1.00.xsd", "retEventoCancEntregaNFe_v1.00.xsd",
        "retEventoEntregaNFe_v1.00.xsd", "retEventoEPEC_v0.01.xsd", "retInutNFe_v3.10.xsd",
        "retInutNFe_v4.00.xsd", "retPProrrogNFe_v1.0.xsd", "SuframaInternaliza_v1.00.xsd",
        "SuframaVistoria_v1.00.xsd", "tiposBasico_v1.03.xsd", "tiposBasico_v3.10.xsd",
        "tiposBasico_v4.00.xsd", "tiposDistDFe_v1.00.xsd", "tiposDistDFe_v1.01.xsd",
        "xmldsig-core-schema_v1.01.xsd", "e110192_v1.00.xsd", "envEventoInsucessoNFe_v1.00.xsd",
        "procEventoCancInsucessoNFe_v1.00.xsd", "retEventoInsucessoNFe_v1.00.xsd", "e110193_v1.00.xsd",
        "envEventoCancInsucessoNFe_v1.00.xsd", "EventoCancInsucessoNFe_v1.00.xsd",
        "EventoInsucessoNFe_v1.00.xsd", "leiauteEventoCancInsucessoNFe_v1.00.xsd",
        "leiauteEventoInsucessoNFe_v1.00.xsd", "procEventoInsucessoNFe_v1.00.xsd",
        "retEventoCancInsucessoNFe_v1.00.xsd",
    };
    return names;
}

void ManutencaoSchemas()
{
    const QDir home(Paths::home());
    home.mkpath("schemas");
    for (const QString& name : listaSchemas()) {
        const QString from = home.filePath(name);
        if (!QFileInfo::exists(from))
            continue;
        const QString to = home.filePath("schemas/" + name);
        // QFile::rename and QFile::copy both refuse to overwrite, so the older copy has to go
        // first.
        QFile::remove(to);
        // The source is deleted only after a copy that succeeded. If both rename and copy fail,
        // the file is still in the installation folder and is tried again at the next call.
        if (!QFile::rename(from, to) && QFile::copy(from, to))
            QFile::remove(from);
    }
}

QString scriptAtualizacao()
{
    // Starting and deleting both take the path from here, so they always mean the same file.
    return Paths::inHome("atualizabd.sh");
}

bool IniciaScriptAtualizacao()
{
    const QString script = scriptAtualizacao();
    const QFileInfo fi(script);
    // exists() follows a link and is false when its target is gone. The separate link test lets
    // such a link go on to the removal below instead of being left in the folder.
    if (!fi.exists() && !fi.isSymLink())
        return false;
    // Lower case because toHex() gives lower-case digits; a hash recorded as "AB12..." still
    // compares equal.
    const QString esperado = IniFiles::versaoLocal().readString("Atualizacao", "ScriptSha256").trimmed().toLower();
    QFile f(script);
    bool confere = false;
    // Without a recorded hash nothing can match. A link, a folder or an unreadable file also
    // leaves confere false, and so ends in the removal.
    if (!esperado.isEmpty() && !fi.isSymLink() && fi.isFile() && f.open(QIODevice::ReadOnly)) {
        const QByteArray digesto = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        confere = QString::fromLatin1(digesto) == esperado;
    }
    // For a link, QFile::remove deletes the link and not the file it points to.
    if (!confere) {
        // Not the script of a verified update: it never runs.
        QFile::remove(script);
        return false;
    }
    // The path is an argument of its own, so spaces in it do no harm, and the script needs no
    // execute permission because sh reads it. True says only that the shell was started, not that
    // the script succeeded.
    return QProcess::startDetached("/bin/sh", {script}, Paths::home());
}

void ApagaScriptAtualizacao()
{
    QFile::remove(scriptAtualizacao());
    try {
        IniFile versao = IniFiles::versaoLocal();
        // With the hash cleared, a script that appears later under the same name fails the empty
        // test in IniciaScriptAtualizacao. The file is written only when there is a hash to clear.
        if (!versao.readString("Atualizacao", "ScriptSha256").isEmpty())
            versao.writeString("Atualizacao", "ScriptSha256", QString());
    } catch (...) {
        // VersaoLocal.ini not writable: a script must still match to run.
    }
}

void ApagaSobrasAtualizacao()
{
    // The overload does the work for a folder given by the caller; here it is the folder of the
    // running program.
    ApagaSobrasAtualizacao(QCoreApplication::applicationDirPath());
}

void ApagaSobrasAtualizacao(const QString& pastaPrograma)
{
    const QDir programa(pastaPrograma);
    for (const QDir& pasta : {programa, QDir(Paths::home())}) {
        QFile::remove(pasta.filePath("AtualizacaoServidor.zip"));
        QFile::remove(pasta.filePath(InstalacaoPacote::nomeDesatualizado("balcora")));
    }
    // Working folders of an update that did not finish (the program was killed half-way).
    const QString dados = QDir::cleanPath(programa.filePath("../share/balcora"));
    // Two of these paths may be the same folder; the second pass then finds nothing left to
    // delete.
    for (const QString& raiz : {programa.path(), dados, Paths::home()}) {
        const QDir d(raiz);
        // Hidden includes names that begin with a dot. NoSymLinks keeps links out of the list, so
        // the recursive removal starts from real folders only.
        for (const QFileInfo& fi : d.entryInfoList({InstalacaoPacote::prefixoTrabalho() + "*"},
                                                   QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot))
            QDir(fi.absoluteFilePath()).removeRecursively();
    }
}

void CriaPastas()
{
    const QDir home(Paths::home());
    // mkpath also succeeds for a folder that already exists, so calling this again is harmless.
    for (const char* sub : {"schemas", "Imagens", "NFe", "NFCe"})
        home.mkpath(sub);
}

}  // namespace Instalacao
