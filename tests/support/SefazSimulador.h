#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace sefaz {
struct Servico;
}

// A running sefaz-sim on free ports (its service port and its control port), for tests and
// benchmarks; stopped by the destructor. Its server certificate is made with the openssl command
// in `pasta` on first use (a CA of its own, names localhost and 127.0.0.1 unless told).
class SefazSimulador {
public:
    struct Opcoes {
        QString programa;     // the sefaz-sim executable
        QString pasta;        // where the server's CA and certificate are (made when missing)
        QString caClientes;   // PEM of the CA the clients' certificates chain to
        QString ca = "sefaz";          // name of the CA signing the server certificate
        QString nome = "sefaz";        // name of the server certificate
        QByteArray san = "DNS:localhost,IP:127.0.0.1";
        QString uf = "SP";
        QString csc;          // "ID:TOKEN"
        QString estado;       // the folder of what it keeps (empty: nothing kept)
    };

    explicit SefazSimulador(Opcoes o);
    ~SefazSimulador();
    SefazSimulador(const SefazSimulador&) = delete;
    SefazSimulador& operator=(const SefazSimulador&) = delete;

    bool ativo() const { return porta_ > 0 && processo_.state() == QProcess::Running; }
    int porta() const { return porta_; }
    // What it wrote on its error output (why it did not start).
    QByteArray erros();
    // The PEM of the CA that signed its server certificate.
    QString caServidor() const;
    QString base() const;
    QString url(const sefaz::Servico& s) const;

    void para();
    // Stops and starts again on the same ports, keeping its state folder.
    bool reinicia();

    // Control calls; false when the simulator refused them (estado and pedidos throw
    // std::runtime_error when it does not answer).
    // `parametros`: "atraso=3000", "pausa=108", "queda=depois", "rejeita=1&cstat=999", ...
    bool ajusta(const QString& servico, const QString& parametros);
    bool normal();
    bool offline(bool permitida);
    // Documents of this issuer (301) or recipient (302) denied; an empty one clears the list.
    bool irregular(const QString& documento);
    QByteArray estado();
    // A "pedido <Servico>" line for every request that reached it so far.
    QByteArray pedidos();

    // Makes with openssl a server certificate `nome` for `san` signed by the CA `ca` (made too
    // when missing) in `pasta`. Throws std::runtime_error when openssl fails.
    static void certificadoServidor(const QString& pasta, const QString& nome, const QString& ca, const QByteArray& san);

private:
    bool inicia(int porta, int controle);
    bool controla(const char* metodo, const QString& caminho, QByteArray* resposta = nullptr);

    Opcoes o_;
    QProcess processo_;
    int porta_ = 0, controle_ = 0;
    QByteArray saida_;  // what it printed on starting
};
