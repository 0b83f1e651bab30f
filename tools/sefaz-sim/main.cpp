// sefaz-sim: answers like the authority's NF-e web services, on 127.0.0.1, over TLS that demands
// a client certificate of the given CA.
//
//   sefaz-sim --porta P --cert C --chave K --ca-clientes CA [--controle P2] [--uf SP] [--tpamb 2]
//             [--estado DIR] [--csc ID:TOKEN]
//
// --porta 0 (and --controle 0) take a free port. Prints "controle N" and "porta N" once listening.
// The services: NFeStatusServico4, NFeAutorizacao4 (indSinc 1, or 0 for a receipt),
// NFeRetAutorizacao4, NFeConsultaProtocolo4, NFeInutilizacao4, NFeRecepcaoEvento4.
//
// The control port (plain HTTP, loopback only):
//   POST /servico/<Servico or todos>?atraso=MS&queda=antes|depois|nao&pausa=0|108|109
//        &rejeita=N&cstat=C&xmotivo=T&http=0|500|503&relogio=SECONDS&excesso=BYTES
//   POST /offline?permitida=0|1     offline contingency of the NFC-e admitted or not
//   POST /irregular?documento=CNPJ  documents of that issuer (301) or recipient (302) denied;
//                                   without a document, no one is irregular any more
//   POST /regra1115?crt=N&desde=AAAA-MM-DD   rule 1115 (IBS/CBS not informed) for that CRT from
//                                   that issue date; without desde, off for that CRT
//   POST /normal                    every service back to normal
//   GET  /estado                    what it holds (JSON)
//   GET  /pedidos                   "pedido <Servico>" for every request that reached it
#include "Autoridade.h"

#include "common/Errors.h"
#include "fiscal/nfe/Ibscbs.h"
#include "fiscal/nfe/Regras.h"
#include "fiscal/nfe/Validador.h"
#include "fiscal/nfe/Xml.h"
#include "fiscal/sefaz/Sefaz.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QHash>
#include <atomic>
#include <cstdio>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <xmlsec/crypto.h>
#include <xmlsec/xmlsec.h>

using namespace nfe;

namespace {

constexpr const char* Todos = "todos";

struct Controle {
    std::mutex trava;
    QHash<QString, sim::Comportamento> servicos;  // by service name; "todos" for every one
    QByteArray pedidos;                            // "pedido <Servico>" for every request that reached it

    void registra(const QString& servico)
    {
        std::lock_guard g(trava);
        pedidos += "pedido " + servico.toUtf8() + '\n';
    }

    // The behaviour for one request (the service's own, else the common one); a refusal
    // counted down.
    sim::Comportamento proximo(const QString& servico)
    {
        std::lock_guard g(trava);
        auto it = servicos.find(servico);
        if (it == servicos.end())
            it = servicos.find(Todos);
        if (it == servicos.end())
            return {};
        sim::Comportamento b = *it;
        if (it->rejeita > 0)
            --it->rejeita;
        return b;
    }
};

// A response that never completes: the connection is closed after the status line and headers,
// before any of the body.
void derruba(httplib::Response& res)
{
    res.set_chunked_content_provider("application/soap+xml", [](size_t, httplib::DataSink&) { return false; });
}

QByteArray soap(const QString& servico, const QString& ret)
{
    return QString("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                   "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                   "<nfeResultMsg xmlns=\"%1%2\">%3</nfeResultMsg></soap:Body></soap:Envelope>")
        .arg(sefaz::NamespaceWsdl, servico, ret)
        .toUtf8();
}

void atende(sim::Autoridade& autoridade, Controle& controle, const httplib::Request& req, httplib::Response& res)
{
    Xml::Doc envelope;
    try {
        envelope = Xml::le(QByteArray::fromStdString(req.body));
    } catch (const std::exception& x) {
        res.status = 400;
        res.set_content(x.what(), "text/plain");
        return;
    }
    xmlNode* msg = Xml::busca(xmlDocGetRootElement(envelope.get()), "nfeDadosMsg");
    const QString ns = msg && msg->ns ? QString::fromUtf8(reinterpret_cast<const char*>(msg->ns->href)) : QString();
    const QString servico = ns.startsWith(sefaz::NamespaceWsdl) ? ns.mid(int(strlen(sefaz::NamespaceWsdl))) : QString();
    controle.registra(servico.isEmpty() ? "?" : servico);

    const sefaz::Servico* s = nullptr;
    for (const sefaz::Servico* c : sefaz::Servicos)
        if (servico == c->nome)
            s = c;
    xmlNode* payload = msg ? xmlFirstElementChild(msg) : nullptr;
    // The SOAP action travels in the Content-Type and must name the service of the message.
    if (!s || !payload || QByteArray::fromStdString(req.get_header_value("Content-Type")) != sefaz::contentType(*s)) {
        res.status = 400;
        res.set_content("servico, acao ou mensagem ausente", "text/plain");
        return;
    }
    const sim::Comportamento b = controle.proximo(servico);
    if (b.atrasoMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(b.atrasoMs));
    if (b.http >= 500) {
        res.status = b.http;
        res.set_content("servico indisponivel", "text/plain");
        return;
    }
    if (b.queda == "antes") {
        derruba(res);
        return;
    }
    // The message read again on its own, so that nothing of the envelope is in scope of the
    // signed element.
    Xml::Doc pedido = Xml::le(Xml::texto(payload));
    X509* certificado = req.ssl ? SSL_get1_peer_certificate(req.ssl) : nullptr;
    const QDateTime agora = QDateTime::currentDateTime().addSecs(b.relogioSeg);
    QString ret;
    if (b.pausa == 108 || b.pausa == 109)
        ret = autoridade.recusa(servico, pedido.get(), b.pausa, {}, agora);
    else if (b.rejeita > 0)
        ret = autoridade.recusa(servico, pedido.get(), b.cStat, b.xMotivo, agora);
    else
        ret = autoridade.atende(servico, pedido.get(), certificado, agora);
    X509_free(certificado);
    if (b.queda == "depois") {
        derruba(res);
        return;
    }
    std::string corpo = soap(servico, ret).toStdString();
    if (b.excesso > 0)
        corpo.append("<!--").append(std::string(size_t(b.excesso), ' ')).append("-->");
    res.set_content(corpo, "application/soap+xml; charset=utf-8");
}

// The control port's handlers.
void controla(httplib::Server& c, sim::Autoridade& autoridade, Controle& controle)
{
    c.Post(R"(/servico/([A-Za-z0-9]+))", [&](const httplib::Request& req, httplib::Response& res) {
        const QString nome = QString::fromStdString(req.matches[1]);
        if (nome != Todos && std::none_of(std::begin(sefaz::Servicos), std::end(sefaz::Servicos),
                                          [&](const sefaz::Servico* s) { return nome == s->nome; })) {
            res.status = 404;
            res.set_content("servico desconhecido\n", "text/plain");
            return;
        }
        const auto inteiro = [&](const char* p, qint64 atual) {
            return req.has_param(p) ? QString::fromStdString(req.get_param_value(p)).toLongLong() : atual;
        };
        std::lock_guard g(controle.trava);
        sim::Comportamento& b = controle.servicos[nome];
        b.atrasoMs = int(inteiro("atraso", b.atrasoMs));
        if (req.has_param("queda"))
            b.queda = QString::fromStdString(req.get_param_value("queda")) == "nao" ? QString()
                                                                                   : QString::fromStdString(req.get_param_value("queda"));
        b.pausa = int(inteiro("pausa", b.pausa));
        b.rejeita = int(inteiro("rejeita", b.rejeita));
        b.cStat = int(inteiro("cstat", b.cStat));
        if (req.has_param("xmotivo"))
            b.xMotivo = QString::fromStdString(req.get_param_value("xmotivo"));
        b.http = int(inteiro("http", b.http));
        b.relogioSeg = inteiro("relogio", b.relogioSeg);
        b.excesso = std::clamp<qint64>(inteiro("excesso", b.excesso), 0, 64 << 20);
        res.set_content("ok\n", "text/plain");
    });
    c.Post("/normal", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard g(controle.trava);
        controle.servicos.clear();
        autoridade.irregular({});
        res.set_content("ok\n", "text/plain");
    });
    c.Post("/offline", [&](const httplib::Request& req, httplib::Response& res) {
        autoridade.configuracao().offline = req.get_param_value("permitida") != "0";
        res.set_content("ok\n", "text/plain");
    });
    c.Post("/irregular", [&](const httplib::Request& req, httplib::Response& res) {
        autoridade.irregular(QString::fromStdString(req.get_param_value("documento")).remove(QRegularExpression("[^0-9A-Z]")));
        res.set_content("ok\n", "text/plain");
    });
    c.Post("/regra1115", [&](const httplib::Request& req, httplib::Response& res) {
        bool ok = false;
        const int crt = QString::fromStdString(req.get_param_value("crt")).toInt(&ok);
        const QString desde = QString::fromStdString(req.get_param_value("desde"));
        const QDate dia = QDate::fromString(desde, Qt::ISODate);
        if (!ok || (!desde.isEmpty() && !dia.isValid())) {
            res.status = 400;
            res.set_content("crt ou desde inválido\n", "text/plain");
            return;
        }
        if (dia.isValid())
            autoridade.configuracao().regra1115.insert(crt, dia);
        else
            autoridade.configuracao().regra1115.remove(crt);
        res.set_content("ok\n", "text/plain");
    });
    c.Get("/pedidos", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard g(controle.trava);
        res.set_content(controle.pedidos.toStdString(), "text/plain");
    });
    c.Get("/estado", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(autoridade.lista().toStdString(), "application/json");
    });
}

// The state's rules for the NFC-e offline contingency (data/nfce-uf.csv): admitted or not, and
// the hours within which it is sent without being late.
void leRegrasDaUf(sim::Configuracao& c)
{
    QFile f(Validador::arquivoDados("nfce-uf.csv"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    while (!f.atEnd()) {
        const QStringList l = QString::fromUtf8(f.readLine()).trimmed().split(';');
        if (l.size() >= 4 && l[0] == c.uf) {
            c.offline = l[2] == "1";
            c.prazoOfflineHoras = l[3].toInt() > 0 ? l[3].toInt() : c.prazoOfflineHoras;
            if (l.size() >= 8)
                c.nfceSemCnpjDesde = QDate::fromString(l[6].trimmed(), Qt::ISODate);
        }
    }
}

// Rule 1115 by CRT from the shipped table of when the IBS/CBS group becomes required.
void leRegra1115(sim::Configuracao& c)
{
    try {
        for (int crt = 1; crt <= 4; ++crt)
            if (const QDate d = Ibscbs::Tabela::padrao().desde(crt); d.isValid())
                c.regra1115.insert(crt, d);
    } catch (const BalcoraError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
    }
}

// Binds on loopback to the port given, or a free one for 0; the port, or 0 when it is taken.
int liga(httplib::Server& s, const QString& porta)
{
    const int p = porta.toInt();
    if (p == 0)
        return std::max(0, s.bind_to_any_port("127.0.0.1"));
    return s.bind_to_port("127.0.0.1", p) ? p : 0;
}

int uso()
{
    std::fprintf(stderr, "uso: sefaz-sim --porta P --cert C --chave K --ca-clientes CA [--controle P2] [--uf SP] "
                         "[--tpamb 2] [--estado PASTA] [--csc ID:TOKEN]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QHash<QString, QString> op;
    for (int i = 1; i + 1 < argc; i += 2)
        op.insert(QString::fromLocal8Bit(argv[i]), QString::fromLocal8Bit(argv[i + 1]));
    for (const char* obrigatoria : {"--porta", "--cert", "--chave", "--ca-clientes"})
        if (!op.contains(obrigatoria))
            return uso();
    if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0) {
        std::fprintf(stderr, "sefaz-sim: xmlsec indisponível\n");
        return 1;
    }
    sim::Configuracao c;
    c.uf = op.value("--uf", "SP").toUpper();
    c.cUF = Regras::codigoUf(c.uf);
    c.tpAmb = op.value("--tpamb", "2").toInt();
    c.pastaEstado = op.value("--estado");
    const QString csc = op.value("--csc");
    c.idCsc = csc.section(':', 0, 0);
    c.csc = csc.section(':', 1);
    if (c.cUF == 0 || (c.tpAmb != 1 && c.tpAmb != 2)) {
        std::fprintf(stderr, "sefaz-sim: UF ou ambiente desconhecido\n");
        return 2;
    }
    leRegrasDaUf(c);
    leRegra1115(c);
    sim::Autoridade autoridade(c);
    Controle controle;

    httplib::SSLServer servidor(qPrintable(op["--cert"]), qPrintable(op["--chave"]), qPrintable(op["--ca-clientes"]));
    if (!servidor.is_valid()) {
        std::fprintf(stderr, "sefaz-sim: certificado, chave ou CA dos clientes ilegível\n");
        return 1;
    }
    // Sessions resumed by the clients need the context their client certificate was checked in.
    static const unsigned char contexto[] = "sefaz-sim";
    SSL_CTX_set_session_id_context(servidor.ssl_context(), contexto, sizeof contexto - 1);
    // Kept connections each hold a worker while they last.
    servidor.new_task_queue = [] { return new httplib::ThreadPool(32); };
    servidor.set_keep_alive_max_count(100000);
    servidor.set_keep_alive_timeout(30);
    // The headers and the body leave at once, not held back for the client's delayed ACK.
    servidor.set_tcp_nodelay(true);
    servidor.Post(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) { atende(autoridade, controle, req, res); });
    const int porta = liga(servidor, op["--porta"]);
    if (porta <= 0) {
        std::fprintf(stderr, "sefaz-sim: porta indisponível\n");
        return 1;
    }

    httplib::Server controleHttp;
    std::thread linhaControle;
    if (op.contains("--controle")) {
        controla(controleHttp, autoridade, controle);
        const int pc = liga(controleHttp, op["--controle"]);
        if (pc <= 0) {
            std::fprintf(stderr, "sefaz-sim: porta de controle indisponível\n");
            return 1;
        }
        std::printf("controle %d\n", pc);
        linhaControle = std::thread([&] { controleHttp.listen_after_bind(); });
    }
    std::printf("porta %d\n", porta);
    std::fflush(stdout);
    const bool ok = servidor.listen_after_bind();
    controleHttp.stop();
    if (linhaControle.joinable())
        linhaControle.join();
    return ok ? 0 : 1;
}
