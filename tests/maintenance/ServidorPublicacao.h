#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A local server on 127.0.0.1 publishing the folder pasta(): HTTPS (Python's http.server wrapped
// in ssl, a certificate made with openssl for the test, trusted through caFile()) or anonymous
// passive FTP (pyftpdlib). A file with a sibling "<name>.cortar" is cut half-way: its full
// length is announced, half of it sent, and the connection closed; with "<name>.parar" the
// server stops sending after the half and keeps the connection open.
class ServidorPublicacao {
public:
    enum class Tipo { Https, Ftp };
    explicit ServidorPublicacao(Tipo tipo = Tipo::Https);
    ~ServidorPublicacao();

    bool iniciado() const { return porta_ > 0; }
    QString erro() const { return erro_; }
    int porta() const { return porta_; }
    QString pasta() const { return pasta_.path(); }
    QString caFile() const { return certificados_.filePath("cert.pem"); }
    // The address of the published folder, e.g. "https://127.0.0.1:40123/".
    QString url() const;
    // The files asked for so far ("/VersaoFTP.ini", ...), in order.
    QStringList pedidos() const;

private:
    Tipo tipo_;
    QTemporaryDir pasta_;
    QTemporaryDir certificados_;
    QProcess proc_;
    int porta_ = 0;
    QString erro_;
};
