#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private CUPS scheduler on a local socket with one raw printer whose jobs land in a file:
// the real print path (Qt's CUPS support, the scheduler, a backend) without paper.
// CUPS_SERVER must point at socket() before the program first talks to CUPS.
class CupsServer {
public:
    CupsServer();
    ~CupsServer();
    static QString socketPath();  // fixed per process, so it can be set before anything starts
    bool started() const { return started_; }
    QString error() const { return error_; }
    // Adds a raw printer whose every job is written to outputFile(name).
    bool addPrinter(const QString& name);
    QString outputFile(const QString& name) const;

private:
    QTemporaryDir dir_;
    QProcess cupsd_;
    bool started_ = false;
    QString error_;
};
