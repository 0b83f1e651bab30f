/*
 * Exposes the device's C interface and answers every call with one line of fields separated by
 * '|'. An exported function takes the device lock and runs its work as a callback inside a common
 * frame, which finds the state folder, stores the reply under its session number and hands back a
 * pointer to it. The sale and the cancellation go through checks in a fixed order, since the first
 * failure decides the reply code. They update the memory only after a document has been signed.
 * The lock covers the whole read, emit and store sequence, so two calls in one process cannot take
 * the same coupon number.
 */
#include "Sat.h"

#include "Assinatura.h"
#include "Campos.h"
#include "Cancelamento.h"
#include "Estado.h"
#include "Venda.h"

#include <libxml/parser.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

using namespace satsim;

namespace {

// One call at a time, as a device does; ConsultarNumeroSessao alone does not wait but answers busy.
std::mutex gDispositivo;
// Owns the text behind the returned pointer. The caller must not free it and must copy it before
// calling again from the same thread, while calls on other threads do not disturb it.
thread_local std::string tResposta;

char* devolve(std::string r)
{
    tResposta = std::move(r);
    return tResposta.data();
}

std::string texto(const char* p)
{
    // Building a std::string from a null pointer is undefined, so a null argument is treated as
    // empty text.
    return p ? std::string(p) : std::string();
}

// How a function lays out a reply that carries no document.
enum class Forma {
    Curta,      // sessão|EEEEE|mensagem|cod|mensagemSEFAZ
    ComAlerta,  // sessão|EEEEE|CCCC|mensagem|cod|mensagemSEFAZ (EnviarDadosVenda, CancelarUltimaVenda)
    Sessao,     // sessão|EEEEE|mensagem|cod|mensagemSEFAZ| (ConsultarNumeroSessao)
};

std::string resposta(Forma forma, int sessao, const std::string& codigo, const std::string& mensagem,
                     const std::string& alerta = "0000")
{
    // For session 123, code "06001" and ComAlerta this gives "123|06001|0000|message||", with cod
    // and mensagemSEFAZ left empty. The other two forms ignore alerta. The message passes through
    // paraResposta because a '|' inside it would shift the fields after it.
    std::string r = std::to_string(sessao) + "|" + codigo + "|";
    if (forma == Forma::ComAlerta)
        r += alerta + "|";
    r += paraResposta(mensagem, 500) + "||";
    if (forma == Forma::Sessao)
        r += "|";
    return r;
}

const char* const kCodigoInvalido = "Código de ativação inválido.";
const char* const kOcupado = "SAT em processamento. Tente novamente.";

struct Resultado {
    std::string resposta;
    bool perdida = false;  // stored for ConsultarNumeroSessao but not handed back
};

// The common frame of every function: the session number, the folder, storing the reply, and no
// exception ever leaving the library.
char* atende(int sessao, const char* prefixo, Forma forma, const std::function<Resultado(const Pasta&)>& corpo)
{
    const std::string desconhecido = std::string(prefixo) + "099";
    try {
        // This reply and the next one return before anything is stored: there is either no valid
        // session number to file it under or no folder to put it in.
        if (sessao < 1 || sessao > 999999)
            return devolve(resposta(forma, sessao, desconhecido,
                                    "Erro desconhecido: número de sessão fora de 1 a 999999."));
        const auto pasta = Pasta::doAmbiente();
        if (!pasta)
            return devolve(resposta(forma, sessao, desconhecido,
                                    "Erro desconhecido: a variável BALCORA_SAT_SIM_DIR não está definida."));
        Resultado r = corpo(*pasta);
        // Stored before perdida is looked at, so a reply withheld from the caller can still be
        // fetched by its session number. Using a number again replaces the earlier reply.
        pasta->grava("sessoes/" + std::to_string(sessao) + ".txt", r.resposta);
        // A lost reply reaches the caller as an empty string, not as a null pointer.
        return devolve(r.perdida ? std::string() : std::move(r.resposta));
    } catch (...) {
        // An exception must not cross the C boundary into the host program. This reply is returned
        // but not stored.
        return devolve(resposta(forma, sessao, desconhecido, "Erro desconhecido."));
    }
}

// Reads sim.conf; on failure the reply to give is left in falha.
bool configuracao(const Pasta& pasta, Config& cfg, Forma forma, int sessao, const char* prefixo, Resultado& falha)
{
    // Runs before the configured faults are known, so a reply about a bad sim.conf is never
    // withheld.
    const std::string erro = pasta.leConfig(cfg);
    if (erro.empty())
        return true;
    falha.resposta = resposta(forma, sessao, std::string(prefixo) + "099", "Erro desconhecido: " + erro + ".");
    return false;
}

void espera(const Config& cfg)
{
    // Sleeps while the caller holds gDispositivo. That is what lets ConsultarNumeroSessao find the
    // device busy during a slow sale.
    if (cfg.falha == Falha::Lento && cfg.lentoMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(cfg.lentoMs));
}

long proximoNumero(const Memoria& m)
{
    // Numbers run from 1 to 999999 and then start again at 1. A new device holds 0, so its first
    // coupon is 1.
    return m.ultimoNCFe >= 999999 ? 1 : m.ultimoNCFe + 1;
}

std::string comDocumento(int sessao, const char* codigo, const char* mensagem, const Emissao& e)
{
    // The three bars after the message leave cod and mensagemSEFAZ empty before the document. A
    // sale without a buyer gives an empty dest field, which keeps the QR code signature in its
    // position.
    return std::to_string(sessao) + "|" + codigo + "|0000|" + mensagem + "|||" + base64(e.documento) + "|"
           + e.carimbo + "|CFe" + e.chave + "|" + e.vCFe + "|" + e.dest + "|" + e.assinaturaQrCode;
}

// EnviarDadosVenda and TesteFimAFim: the same checks; only the sale takes a number, is remembered and
// suffers the configured faults.
char* recebeVenda(int sessao, const char* codigo, const char* dados, bool teste)
{
    const char* prefixo = teste ? "09" : "06";
    const Forma forma = teste ? Forma::Curta : Forma::ComAlerta;
    // Taken outside atende, so it is held until the reply has been stored as well.
    std::lock_guard<std::mutex> trava(gDispositivo);
    return atende(sessao, prefixo, forma, [&](const Pasta& pasta) {
        const std::string p = prefixo;
        Resultado r;
        const std::string xml = texto(dados);
        Config cfg;
        if (!configuracao(pasta, cfg, forma, sessao, prefixo, r))
            return r;
        // Saved before the activation code and the content are checked, so a refused request
        // leaves its XML behind too, for example in recebidos/123.xml.
        pasta.grava("recebidos/" + std::to_string(sessao) + ".xml", xml);
        // A lost answer is lost whatever it says.
        r.perdida = !teste && cfg.falha == Falha::PerdeResposta;
        // Checked ahead of the busy fault, so a wrong code is reported as such even when the
        // device is set to be busy.
        if (texto(codigo) != cfg.ativacao) {
            r.resposta = resposta(forma, sessao, p + "001", kCodigoInvalido);
            return r;
        }
        if (!teste) {
            if (cfg.falha == Falha::Ocupado) {
                r.resposta = resposta(forma, sessao, p + "098", kOcupado);
                return r;
            }
            espera(cfg);
        }
        // Compared in bytes and before parsing, so an oversized document never reaches the XML
        // checks.
        if (xml.size() > cfg.tamanhoMaximo) {
            r.resposta = resposta(forma, sessao, p + "005", "Tamanho do CF-e-SAT superior a 1.500KB.");
            return r;
        }
        VendaConferida venda;
        Recusa recusa;
        if (!confereVenda(xml, cfg, venda, recusa)) {
            // The reply code is the function's prefix, a zero and the refusal's own code: "06"
            // with "10" gives 06010. The rejection code goes into the alert field, which only the
            // sale's form has; the test's short form drops it.
            r.resposta = resposta(forma, sessao, p + "0" + recusa.erro, recusa.mensagem, recusa.rejeicao);
            return r;
        }
        // The credentials are loaded only when the settings pass. A null cred therefore covers
        // both failures, and erro holds the text of whichever occurred.
        std::string erro = cfg.problemaEmissao();
        const auto cred = erro.empty() ? Credenciais::daPasta(pasta, erro) : nullptr;
        if (!cred) {
            r.resposta = resposta(forma, sessao, p + "099", "Erro desconhecido: " + erro + ".");
            return r;
        }
        Memoria m = pasta.leMemoria();
        // The number is only provisional until gravaMemoria succeeds, so a failed emission uses
        // none up. A test shows the next number without taking it, and two tests in a row show the
        // same one.
        const long n = proximoNumero(m);
        // Has a value here because leConfig and problemaEmissao both refuse a malformed relogio.
        const DataHora agora = *cfg.agora();
        Emissao e;
        if (!emiteVenda(venda, cfg, agora, n, *cred, e, erro)) {
            r.resposta = resposta(forma, sessao, p + "099", "Erro desconhecido: " + erro + ".");
            return r;
        }
        if (teste) {
            // The test's layout differs from comDocumento: there is no alert field, and the
            // six-digit coupon number stands between the stamp and the key.
            r.resposta = std::to_string(sessao) + "|09000|Emitido com sucesso|||" + base64(e.documento) + "|"
                         + e.carimbo + "|" + numero(n, 6) + "|CFe" + e.chave;
            return r;
        }
        m.ultimoNCFe = n;
        m.vendaChave = e.chave;
        m.vendaCarimbo = e.carimbo;
        m.vendaVCFe = e.vCFe;
        m.vendaDest = e.dest;
        // A new sale replaces the previous one as the only sale that can be cancelled, so the flag
        // starts over. primeiraChave, by contrast, is set once and then kept.
        m.vendaCancelada = false;
        if (m.primeiraChave.empty())
            m.primeiraChave = e.chave;
        m.ultimaChave = e.chave;
        m.ultimoCarimbo = e.carimbo;
        // Success is reported only once the memory is on disk. If the number were not recorded,
        // the next sale would take the same one again.
        if (!pasta.gravaMemoria(m)) {
            r.resposta = resposta(forma, sessao, "06099", "Erro desconhecido: não foi possível gravar estado.conf.");
            return r;
        }
        r.resposta = comDocumento(sessao, "06000", "Emitido com sucesso + conteúdo notas.", e);
        return r;
    });
}

// The functions that only check the activation code and answer their success.
char* simples(int sessao, const char* codigo, const char* prefixo, const char* sucesso,
              const std::function<std::string(const Pasta&, const Config&)>& extra = nullptr)
{
    std::lock_guard<std::mutex> trava(gDispositivo);
    return atende(sessao, prefixo, Forma::Curta, [&](const Pasta& pasta) {
        Resultado r;
        Config cfg;
        if (!configuracao(pasta, cfg, Forma::Curta, sessao, prefixo, r))
            return r;
        if (texto(codigo) != cfg.ativacao) {
            r.resposta = resposta(Forma::Curta, sessao, std::string(prefixo) + "001", kCodigoInvalido);
            return r;
        }
        r.resposta = resposta(Forma::Curta, sessao, std::string(prefixo) + "000", sucesso);
        // resposta ends with two bars, so this third one opens a new field after the empty cod and
        // mensagemSEFAZ.
        if (extra)
            r.resposta += "|" + extra(pasta, cfg);
        return r;
    });
}

// The global object runs xmlInitParser while the library is loading, before an exported function
// can be called. libxml2 wants this setup done once, before several threads start to parse.
struct IniciaXml {
    IniciaXml() { xmlInitParser(); }
} gIniciaXml;

}  // namespace

extern "C" {

char* EnviarDadosVenda(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda)
{
    return (recebeVenda(numeroSessao, codigoDeAtivacao, dadosVenda, false));
}

char* TesteFimAFim(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda)
{
    return (recebeVenda(numeroSessao, codigoDeAtivacao, dadosVenda, true));
}

// The checks run from cheap to costly: code, busy fault, key, earlier cancellation, size, XML,
// software house, time limit, shape and credentials. Changing their order changes which code a
// request with several faults receives.
char* CancelarUltimaVenda(int numeroSessao, const char* codigoDeAtivacao, const char* chave,
                          const char* dadosCancelamento)
{
    const Forma forma = Forma::ComAlerta;
    std::lock_guard<std::mutex> trava(gDispositivo);
    return (atende(numeroSessao, "07", forma, [&](const Pasta& pasta) {
        const int sessao = numeroSessao;
        Resultado r;
        const std::string xml = texto(dadosCancelamento);
        Config cfg;
        if (!configuracao(pasta, cfg, forma, sessao, "07", r))
            return r;
        pasta.grava("recebidos/" + std::to_string(sessao) + ".xml", xml);
        // Set before the refusals below, so they are withheld from the caller too when the fault
        // is configured.
        r.perdida = cfg.falha == Falha::PerdeResposta;
        if (texto(codigoDeAtivacao) != cfg.ativacao) {
            r.resposta = resposta(forma, sessao, "07001", kCodigoInvalido);
            return r;
        }
        if (cfg.falha == Falha::Ocupado) {
            r.resposta = resposta(forma, sessao, "07098", kOcupado);
            return r;
        }
        espera(cfg);

        Memoria m = pasta.leMemoria();
        const std::string ch = texto(chave);
        // The caller's key carries the "CFe" prefix and the remembered one does not. The test for
        // an empty key is needed because, with no sale yet, a bare "CFe" would otherwise match.
        if (m.vendaChave.empty() || ch != "CFe" + m.vendaChave) {
            r.resposta = resposta(forma, sessao, "07005",
                                  "Cupom inválido, chave não corresponde ao último CF-e emitido.");
            return r;
        }
        // The sale's data stays in the memory after a cancellation, so the key still matches and
        // this flag alone stops a second one.
        if (m.vendaCancelada) {
            r.resposta = resposta(forma, sessao, "07005", "Cupom inválido: o último CF-e já foi cancelado.");
            return r;
        }
        // Fills r in the enclosing callback and returns a copy, so a refusal takes a single return
        // statement. Each of these replies has code 07010 and alert 1999.
        auto invalido = [&](const std::string& erro) {
            r.resposta = resposta(forma, sessao, "07010", "Erro de validação do conteúdo: " + erro + ".", "1999");
            return r;
        };
        if (xml.size() > cfg.tamanhoMaximo)
            return invalido("o XML de cancelamento passa do tamanho máximo");
        CancelamentoLido canc;
        std::string erro;
        if (!leCancelamento(xml, canc, erro))
            return invalido(erro);
        // Compared before the time limit and the shape, so a request from another software house
        // gets 07004 even when its groups are also wrong.
        if (canc.cnpjSh != cfg.cnpjSh || canc.signAC != cfg.signAC) {
            r.resposta = resposta(forma, sessao, "07004", "Vinculação do AC não confere.");
            return r;
        }
        const DataHora agora = *cfg.agora();
        const auto venda = DataHora::deCarimbo(m.vendaCarimbo);
        // The limit is 1800 seconds and is inclusive: a sale at 10:00:00 can be cancelled at
        // 10:30:00 but not at 10:30:01. An unreadable stored stamp is treated as too old.
        if (!venda || agora.segundos() - venda->segundos() > 30 * 60) {
            r.resposta = resposta(forma, sessao, "07007",
                                  "O cupom deve ser cancelado em até 30 minutos após sua emissão.");
            return r;
        }
        // ch still has its prefix, as chCanc does. This call also fills canc.numeroCaixa, which
        // emiteCancelamento writes into the document.
        if (!confereForma(canc, ch, erro))
            return invalido(erro);

        erro = cfg.problemaEmissao();
        const auto cred = erro.empty() ? Credenciais::daPasta(pasta, erro) : nullptr;
        if (!cred) {
            r.resposta = resposta(forma, sessao, "07099", "Erro desconhecido: " + erro + ".");
            return r;
        }
        // Cancellations draw from the same sequence as sales: cancelling coupon 41 right after its
        // emission produces coupon 42.
        const long n = proximoNumero(m);
        Emissao e;
        if (!emiteCancelamento(canc, m, cfg, agora, n, *cred, e, erro)) {
            r.resposta = resposta(forma, sessao, "07099", "Erro desconhecido: " + erro + ".");
            return r;
        }
        // The sale's key, stamp, value and buyer are left as they were; only the flag and the data
        // of the last coupon change. primeiraChave needs no update because a sale has to come
        // first.
        m.ultimoNCFe = n;
        m.vendaCancelada = true;
        m.ultimaChave = e.chave;
        m.ultimoCarimbo = e.carimbo;
        if (!pasta.gravaMemoria(m)) {
            r.resposta = resposta(forma, sessao, "07099", "Erro desconhecido: não foi possível gravar estado.conf.");
            return r;
        }
        r.resposta = comDocumento(sessao, "07000", "Cupom cancelado com sucesso + conteúdo CF-e-SAT cancelado.", e);
        return r;
    }));
}

char* ConsultarSAT(int numeroSessao)
{
    std::lock_guard<std::mutex> trava(gDispositivo);
    // Neither sim.conf nor an activation code is involved, so this answers even when the settings
    // cannot be read.
    return (atende(numeroSessao, "08", Forma::Curta, [&](const Pasta&) {
        return Resultado{resposta(Forma::Curta, numeroSessao, "08000", "SAT em operação."), false};
    }));
}

char* ConsultarNumeroSessao(int numeroSessao, const char* codigoDeAtivacao, int cNumeroDeSessao)
{
    // When another call holds the mutex, trava owns nothing and the callback runs alongside that
    // call. It then touches neither settings nor memory, and atende merely stores the busy reply
    // under this query's own number.
    std::unique_lock<std::mutex> trava(gDispositivo, std::try_to_lock);
    const bool ocupado = !trava.owns_lock();
    return (atende(numeroSessao, "11", Forma::Sessao, [&](const Pasta& pasta) {
        Resultado r;
        if (ocupado) {
            r.resposta = resposta(Forma::Sessao, numeroSessao, "11098", kOcupado);
            return r;
        }
        Config cfg;
        if (!configuracao(pasta, cfg, Forma::Sessao, numeroSessao, "11", r))
            return r;
        if (texto(codigoDeAtivacao) != cfg.ativacao) {
            r.resposta = resposta(Forma::Sessao, numeroSessao, "11001", kCodigoInvalido);
            return r;
        }
        // The range check comes first, so only a valid number becomes part of a file name. A
        // stored reply is returned exactly as written, with its original session number and
        // layout: asking for sale 123 gives text that begins with "123|06000" if the sale
        // succeeded.
        if (cNumeroDeSessao < 1 || cNumeroDeSessao > 999999
            || !pasta.le("sessoes/" + std::to_string(cNumeroDeSessao) + ".txt", r.resposta)) {
            r.resposta = resposta(Forma::Sessao, numeroSessao, "11003", "Sessão não existe");
            return r;
        }
        // atende now files this text under the query's session number too, so the query itself can
        // be asked for later.
        return r;
    }));
}

char* ConsultarStatusOperacional(int numeroSessao, const char* codigoDeAtivacao)
{
    std::lock_guard<std::mutex> trava(gDispositivo);
    return (atende(numeroSessao, "10", Forma::Curta, [&](const Pasta& pasta) {
        Resultado r;
        Config cfg;
        if (!configuracao(pasta, cfg, Forma::Curta, numeroSessao, "10", r))
            return r;
        if (texto(codigoDeAtivacao) != cfg.ativacao) {
            r.resposta = resposta(Forma::Curta, numeroSessao, "10001", kCodigoInvalido);
            return r;
        }
        const Memoria m = pasta.leMemoria();
        std::string certInicio, certFim;
        validadeCertificado(pasta, certInicio, certFim);
        // Readers find these values by position, so an entry added or removed in the middle shifts
        // the ones after it. Before the first coupon the keys and the coupon time are empty but
        // still take up their places.
        const std::string campos[] = {
            cfg.serie,                       // NSERIE
            "DHCP",                          // TIPO_LAN
            "192.168.0.200",                 // LAN_IP
            "02:5A:54:00:00:01",             // LAN_MAC
            "255.255.255.0",                 // LAN_MASK
            "192.168.0.1",                   // LAN_GW
            "192.168.0.1",                   // LAN_DNS_1
            "8.8.8.8",                       // LAN_DNS_2
            "CONECTADO",                     // STATUS_LAN
            "ALTO",                          // NIVEL_BATERIA
            "4 GB",                          // MT_TOTAL
            "1 MB",                          // MT_USADA
            cfg.agora()->carimbo(),          // DH_ATUAL
            "01.00.00",                      // VER_SB
            "0" + cfg.versaoLayout,          // VER_LAYOUT: 0.08 -> 00.08
            m.ultimaChave,                   // ULTIMO_CF-E-SAT
            m.primeiraChave,                 // LISTA_INICIAL
            m.ultimaChave,                   // LISTA_FINAL
            m.ultimoCarimbo,                 // DH_CFe
            cfg.agora()->carimbo(),          // DH_ULTIMA
            certInicio,                      // CERT_EMISSAO
            certFim,                         // CERT_VENCIMENTO
            "0",                             // ESTADO_OPERACAO: unblocked
        };
        // The two bars here and the one put before each value leave cod and mensagemSEFAZ empty,
        // which makes the serial number the sixth field.
        r.resposta = std::to_string(numeroSessao) + "|10000|Resposta com Sucesso.||";
        for (const std::string& c : campos)
            r.resposta += "|" + c;
        return r;
    }));
}

// The code is compared with ativacao in sim.conf, not set by this call, so it has to be configured
// beforehand.
char* AtivarSAT(int numeroSessao, int subComando, const char* codigoDeAtivacao, const char* CNPJ, int cUF)
{
    return (simples(numeroSessao, codigoDeAtivacao, "04", "Ativado corretamente"));
}

char* ComunicarCertificadoICPBRASIL(int numeroSessao, const char* codigoDeAtivacao, const char* certificado)
{
    return (simples(numeroSessao, codigoDeAtivacao, "05", "Certificado transmitido com sucesso"));
}

char* ConfigurarInterfaceDeRede(int numeroSessao, const char* codigoDeAtivacao, const char* dadosConfiguracao)
{
    return (simples(numeroSessao, codigoDeAtivacao, "12", "Rede Configurada com Sucesso"));
}

char* AssociarAssinatura(int numeroSessao, const char* codigoDeAtivacao, const char* CNPJvalue,
                         const char* assinaturaCNPJs)
{
    return (simples(numeroSessao, codigoDeAtivacao, "13", "Assinatura do AC Registrada"));
}

char* AtualizarSoftwareSAT(int numeroSessao, const char* codigoDeAtivacao)
{
    return (simples(numeroSessao, codigoDeAtivacao, "14", "Software Atualizado com Sucesso"));
}

char* ExtrairLogs(int numeroSessao, const char* codigoDeAtivacao)
{
    // The log becomes the field after the two empty ones: "15000|Transferência completa|||" and
    // then the base64 text. The encoding keeps the line break out of the reply.
    return (simples(numeroSessao, codigoDeAtivacao, "15", "Transferência completa",
                                     [](const Pasta& pasta, const Config& cfg) {
                                         // The log is a single line made up at the time of the
                                         // call from the clock, the serial number and the last
                                         // key.
                                         const Memoria m = pasta.leMemoria();
                                         const std::string log = cfg.agora()->carimbo() + " SAT " + cfg.serie
                                                                 + " em operação; último CF-e: "
                                                                 + (m.ultimaChave.empty() ? "nenhum" : m.ultimaChave)
                                                                 + "\n";
                                         return base64(log);
                                     }));
}

// No blocked state is recorded: later sales are still accepted, and ConsultarStatusOperacional
// goes on reporting 0.
char* BloquearSAT(int numeroSessao, const char* codigoDeAtivacao)
{
    return (simples(numeroSessao, codigoDeAtivacao, "16", "Equipamento SAT bloqueado com sucesso."));
}

char* DesbloquearSAT(int numeroSessao, const char* codigoDeAtivacao)
{
    return (
        simples(numeroSessao, codigoDeAtivacao, "17", "Equipamento SAT desbloqueado com sucesso."));
}

// The new code is not stored. Later calls are still checked against ativacao in sim.conf, which
// has to be edited for a real change.
char* TrocarCodigoDeAtivacao(int numeroSessao, const char* codigoDeAtivacao, int opcao, const char* novoCodigo,
                             const char* confNovoCodigo)
{
    return (
        simples(numeroSessao, codigoDeAtivacao, "18", "Código de ativação alterado com sucesso."));
}

}  // extern "C"
