#include "support/CupsServer.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <unistd.h>

namespace {

void write(const QString& path, const QByteArray& text, QFileDevice::Permissions perms = {})
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    f.close();
    if (perms)
        f.setPermissions(perms);
}

}  // namespace

QString CupsServer::socketPath()
{
    return QDir::temp().filePath(QString("balcora-cups-%1.sock").arg(getpid()));
}

CupsServer::CupsServer()
{
    const QDir d(dir_.path());
    // The backend runs as the scheduler's unprivileged user: the folders must let it through.
    QFile::setPermissions(d.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther);
    for (const char* sub : {"spool", "cache", "state", "log", "tmp", "lib/backend", "saida"})
        d.mkpath(sub);
    QFile::setPermissions(d.filePath("saida"), QFileDevice::Permissions(0x7777));
    QFile::link("/usr/lib/cups/daemon", d.filePath("lib/daemon"));
    QFile::link("/usr/lib/cups/filter", d.filePath("lib/filter"));
    write(d.filePath("cupsd.conf"), QString("Listen %1\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                            "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
                                            "</Location>\n<Location /admin>\n  Order allow,deny\n  Allow all\n"
                                            "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                            "  </Limit>\n</Policy>\n")
                                        .arg(socketPath())
                                        .toUtf8());
    write(d.filePath("cups-files.conf"),
          QString("ServerRoot %1\nServerBin %1/lib\nStateDir %1/state\nCacheDir %1/cache\nRequestRoot %1/spool\n"
                  "TempDir %1/tmp\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\nPageLog %1/log/page_log\n"
                  "Sandboxing Relaxed\n")
              .arg(d.path())
              .toUtf8());
    // The backend: writes the job to the file its device URI names.
    write(d.filePath("lib/backend/arquivo"),
          "#!/bin/sh\n"
          "if [ $# -eq 0 ]; then echo 'direct arquivo \"Unknown\" \"Arquivo\"'; exit 0; fi\n"
          "out=${DEVICE_URI#arquivo:}\n"
          "if [ -n \"$6\" ]; then cat \"$6\" > \"$out\"; else cat > \"$out\"; fi\n",
          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
              QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);

    QFile::remove(socketPath());
    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    cupsd_.start("/usr/sbin/cupsd", {"-f", "-c", d.filePath("cupsd.conf"), "-s", d.filePath("cups-files.conf")});
    for (int i = 0; i < 100 && cupsd_.state() != QProcess::NotRunning; ++i) {
        if (QFile::exists(socketPath())) {
            started_ = true;
            break;
        }
        QThread::msleep(50);
    }
    if (!started_)
        error_ = "cupsd: " + QString::fromUtf8(cupsd_.readAll());
}

CupsServer::~CupsServer()
{
    if (cupsd_.state() != QProcess::NotRunning) {
        cupsd_.terminate();
        if (!cupsd_.waitForFinished(3000))
            cupsd_.kill();
        cupsd_.waitForFinished();
    }
    QFile::remove(socketPath());
}

QString CupsServer::outputFile(const QString& name) const
{
    return QDir(dir_.path()).filePath("saida/" + name + ".prn");
}

bool CupsServer::addPrinter(const QString& name)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CUPS_SERVER", socketPath());
    p.setProcessEnvironment(env);
    p.start("/usr/sbin/lpadmin", {"-p", name, "-E", "-v", "arquivo:" + outputFile(name), "-m", "raw"});
    p.waitForFinished(20000);
    if (p.exitCode() != 0) {
        error_ = "lpadmin: " + QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}
