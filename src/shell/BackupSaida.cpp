#include "shell/BackupSaida.h"

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/Paths.h"
#include "db/Database.h"
#include "maintenance/Backup.h"
#include "session/AppContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace BackupSaida {

void limpaSobras()
{
    // Earlier versions wrote the dump's options, password included, to a file in the system's
    // temporary folder and left it there when the program was killed during a dump.
    const QDir temp(QDir::tempPath());
    for (const QFileInfo& f : temp.entryInfoList({"balcora-dump-??????.cnf"}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (f.ownerId() == ::getuid())
            QFile::remove(f.absoluteFilePath());
    }
}

void FormDestroy(Database& conexao, const AppContext& ctx, Dialogs& dialogs, const Clock& clock)
{
    if (!conexao.isOpen())
        return;
    if (ctx.atualizacao)
        return;
    const QDateTime now = clock.now();
    try {
        if (conexao.hasRow("select * from tab_backup where data = :pData", {{":pData", now.date()}}))
            return;
    } catch (const BalcoraError& e) {
        dialogs.error(e.text());
        return;
    }
    if (!dialogs.askYesNo("Nenhum backup feito na data de hoje, deseja fazer esse backup agora ?"))
        return;
    dialogs.info("Selecione o local para o backup");
    const QString path = dialogs.chooseSaveFile("Salvar backup", QDir(Paths::home()).filePath(Backup::nomeArquivo(now)), "SQL (*.sql)");
    if (path.isEmpty())
        return;
    try {
        Backup::DumpBanco(conexao.settings(), path);
        conexao.exec("INSERT INTO tab_backup (data) VALUES (:pData)", {{":pData", now.date()}});
        dialogs.info("Backup foi realizado com sucesso");
    } catch (const BalcoraError& e) {
        dialogs.error(e.text());
    }
}

}  // namespace BackupSaida
