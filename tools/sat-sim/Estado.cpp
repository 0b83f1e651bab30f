/*
 * Keeps the simulated device's settings, clock and memory in a folder of plain files. Both
 * sim.conf and estado.conf pass through the same key=value parser; the settings are then
 * validated, while the memory falls back to defaults for what is missing. Dates are held as
 * separate fields and are accepted only after a range check, whichever text form they came from.
 * Writes replace a whole file at once, so callers read the memory, change it and store it back as
 * a unit, and must keep other calls from doing the same in between.
 */
#include "Estado.h"

#include "Campos.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace satsim {

namespace {

// Text made only of blanks gives an empty string. Removing "\r" too is what lets files with CRLF
// line ends be read.
std::string apara(const std::string& s)
{
    const char* brancos = " \t\r\n";
    const auto i = s.find_first_not_of(brancos);
    if (i == std::string::npos)
        return {};
    return s.substr(i, s.find_last_not_of(brancos) - i + 1);
}

// largura is a minimum width: 7 with width 2 gives "07", 2025 with width 4 gives "2025".
std::string doisDigitos(int v, int largura)
{
    char b[16];
    std::snprintf(b, sizeof b, "%0*d", largura, v);
    return b;
}

bool dataValida(const DataHora& d)
{
    static const int dias[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes dias, and the short-circuit keeps that order. The -1
    // that campo returns for bad digits falls outside each range, so callers need no separate
    // test.
    if (d.ano < 2000 || d.ano > 2099 || d.mes < 1 || d.mes > 12 || d.dia < 1 || d.dia > dias[d.mes - 1])
        return false;
    const bool bissexto = d.ano % 4 == 0;  // enough for 2000..2099
    if (d.mes == 2 && d.dia == 29 && !bissexto)
        return false;
    return d.hora >= 0 && d.hora < 24 && d.min >= 0 && d.min < 60 && d.seg >= 0 && d.seg < 60;
}

// Reads the digits of s at [pos, pos+n) as a number, -1 when they are not all digits.
int campo(const std::string& s, size_t pos, size_t n)
{
    if (pos + n > s.size())
        return -1;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Creates the subfolders of nome (relative) inside dir, which must already exist.
bool criaPastas(const std::string& dir, const std::string& nome)
{
    // Only the parts that end in a slash are created: "sessoes/12.txt" makes dir/sessoes and
    // leaves the file name alone. A folder that already exists is not an error.
    for (size_t i = 0; i < nome.size(); ++i) {
        if (nome[i] != '/')
            continue;
        const std::string parte = dir + "/" + nome.substr(0, i);
        if (::mkdir(parte.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

}  // namespace

std::string DataHora::dEmi() const
{
    return doisDigitos(ano, 4) + doisDigitos(mes, 2) + doisDigitos(dia, 2);
}

std::string DataHora::hEmi() const
{
    return doisDigitos(hora, 2) + doisDigitos(min, 2) + doisDigitos(seg, 2);
}

std::string DataHora::carimbo() const
{
    return dEmi() + hEmi();
}

long long DataHora::segundos() const
{
    // timegm applies no time zone, so the result serves for differences between two stamps of the
    // same clock, not as a real point in time.
    std::tm t{};
    t.tm_year = ano - 1900;
    t.tm_mon = mes - 1;
    t.tm_mday = dia;
    t.tm_hour = hora;
    t.tm_min = min;
    t.tm_sec = seg;
    return static_cast<long long>(timegm(&t));
}

std::optional<DataHora> DataHora::deCarimbo(const std::string& s)
{
    if (s.size() != 14)
        return std::nullopt;
    // "20250131093000" is cut into 2025, 01, 31, 09, 30 and 00.
    DataHora d{campo(s, 0, 4), campo(s, 4, 2), campo(s, 6, 2), campo(s, 8, 2), campo(s, 10, 2), campo(s, 12, 2)};
    if (!dataValida(d))
        return std::nullopt;
    return d;
}

std::optional<DataHora> DataHora::deRelogio(const std::string& s)
{
    // Checking the length first makes the fixed separator positions readable; the digits between
    // them are left to campo and dataValida.
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    DataHora d{campo(s, 0, 4), campo(s, 5, 2), campo(s, 8, 2), campo(s, 11, 2), campo(s, 14, 2), campo(s, 17, 2)};
    if (!dataValida(d))
        return std::nullopt;
    return d;
}

DataHora DataHora::doSistema()
{
    const std::time_t agora = std::time(nullptr);
    std::tm t{};
    localtime_r(&agora, &t);
    // struct tm counts years from 1900 and months from 0, hence the two additions.
    return DataHora{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// Gives nothing when relogio is set but malformed. leConfig refuses such a setting, so code that
// runs after a successful leConfig may dereference the result.
std::optional<DataHora> Config::agora() const
{
    if (relogio.empty())
        return DataHora::doSistema();
    return DataHora::deRelogio(relogio);
}

// Returns only the first problem found. The exact widths matter because these fields go into the
// access key: 2 + 4 + 14 + 2 + 9 + 6 + 6 = 43 digits, plus the check digit.
std::string Config::problemaEmissao() const
{
    if (!soDigitos(serie, 9))
        return "serie deve ter 9 dígitos";
    if (!soDigitos(cuf, 2))
        return "cuf deve ter 2 dígitos";
    if (!soDigitos(cnpjEmit, 14))
        return "cnpj_emit deve ter 14 dígitos";
    if (tpAmb != "1" && tpAmb != "2")
        return "tpamb deve ser 1 ou 2";
    if (xNome.empty())
        return "xnome não informado";
    if (!agora())
        return "relogio deve ter a forma AAAA-MM-DDTHH:MM:SS";
    return {};
}

std::map<std::string, std::string> leChaveValor(const std::string& texto)
{
    std::map<std::string, std::string> r;
    size_t inicio = 0;
    // The last line needs no newline. For "a=1", fim becomes 3 and inicio 4, which is past the
    // size and ends the loop.
    while (inicio <= texto.size()) {
        size_t fim = texto.find('\n', inicio);
        if (fim == std::string::npos)
            fim = texto.size();
        const std::string linha = texto.substr(inicio, fim - inicio);
        inicio = fim + 1;
        // Splitting at the first '=' lets a value contain more of them, as base64 padding does.
        // Lines without one are skipped, and a repeated key keeps its last value.
        const auto igual = linha.find('=');
        if (igual == std::string::npos)
            continue;
        const std::string chave = apara(linha.substr(0, igual));
        if (chave.empty() || chave[0] == '#')
            continue;
        r[chave] = apara(linha.substr(igual + 1));
    }
    return r;
}

std::optional<Pasta> Pasta::doAmbiente()
{
    const char* dir = std::getenv("BALCORA_SAT_SIM_DIR");
    if (!dir || !*dir)
        return std::nullopt;
    std::string d = dir;
    // Trailing slashes go, except that "/" itself stays.
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    return Pasta(d);
}

bool Pasta::le(const std::string& nome, std::string& conteudo) const
{
    std::FILE* f = std::fopen(arquivo(nome).c_str(), "rb");
    if (!f)
        return false;
    // Cleared only once the file is open, so a failed open leaves the caller's text untouched.
    // After a read error conteudo holds whatever was read, and the caller must go by the return
    // value.
    conteudo.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        conteudo.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool Pasta::grava(const std::string& nome, const std::string& conteudo) const
{
    static std::atomic<unsigned long> contador{0};
    const std::string destino = arquivo(nome);
    if (!criaPastas(dir_, nome))
        return false;
    // The process id and the counter keep two processes, or two threads of one, from writing to
    // the same temporary file. It sits beside the destination because rename works only within one
    // file system.
    const std::string temp = destino + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++contador);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    size_t feito = 0;
    bool ok = true;
    while (feito < conteudo.size()) {
        const ssize_t n = ::write(fd, conteudo.data() + feito, conteudo.size() - feito);
        // A write cut off by a signal is repeated, and a short write simply moves feito forward.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        feito += static_cast<size_t>(n);
    }
    // close can be the first to report a failed write, so its result is checked before the rename
    // puts the new content in place.
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), destino.c_str()) != 0)
        ok = false;
    // After a failure the temporary file is removed and the previous destination, if there was
    // one, stays as it was.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

// Fields are filled as the checks proceed, so after a non-empty return c may be half set and
// should not be used.
std::string Pasta::leConfig(Config& c) const
{
    std::string texto;
    if (!le("sim.conf", texto))
        return "sim.conf não encontrado em " + dir_;
    auto kv = leChaveValor(texto);
    // The default applies only when the key is absent. A line "tpamb=" gives an empty value, which
    // problemaEmissao then refuses.
    auto v = [&kv](const char* k, const char* padrao = "") {
        const auto it = kv.find(k);
        return it == kv.end() ? std::string(padrao) : it->second;
    };
    c.serie = v("serie");
    c.ativacao = v("ativacao");
    c.signAC = v("signAC");
    c.cnpjSh = v("cnpj_sh");
    c.cnpjEmit = v("cnpj_emit");
    c.ie = v("ie");
    c.cuf = v("cuf");
    c.tpAmb = v("tpamb", "2");
    c.xNome = v("xnome");
    c.xFant = v("xfant");
    c.xLgr = v("xlgr");
    c.nro = v("nro");
    c.xBairro = v("xbairro");
    c.xMun = v("xmun");
    c.cep = v("cep");
    c.versaoLayout = v("versao_layout", "0.08");
    c.relogio = v("relogio");
    c.cRegTrib = v("cregtrib", "1");
    if (c.versaoLayout != "0.07" && c.versaoLayout != "0.08")
        return "versao_layout deve ser 0.07 ou 0.08";

    const std::string falha = v("falha");
    c.falha = Falha::Nenhuma;
    c.lentoMs = 0;
    if (falha == "ocupado") {
        c.falha = Falha::Ocupado;
    } else if (falha == "perde_resposta") {
        c.falha = Falha::PerdeResposta;
    } else if (falha.rfind("lento:", 0) == 0) {
        // The number starts after the six characters of "lento:". "lento:250" gives 250 ms,
        // "lento:5s" is refused because text remains after the digits, and anything above 600000
        // is cut to ten minutes.
        char* fim = nullptr;
        const long ms = std::strtol(falha.c_str() + 6, &fim, 10);
        if (!fim || *fim || ms < 0)
            return "falha lento:<ms> com um número de milissegundos";
        c.falha = Falha::Lento;
        c.lentoMs = ms > 600000 ? 600000 : ms;
    } else if (!falha.empty()) {
        return "falha desconhecida: " + falha;
    }

    const std::string tam = v("tamanho_maximo");
    if (!tam.empty()) {
        char* fim = nullptr;
        // strtoull accepts a minus sign and wraps the value round, so a leading '-' is refused
        // explicitly. When the key is empty or absent, the default in Config stands.
        const unsigned long long n = std::strtoull(tam.c_str(), &fim, 10);
        if (!fim || *fim || tam[0] == '-')
            return "tamanho_maximo deve ser um número de bytes";
        c.tamanhoMaximo = static_cast<size_t>(n);
    }
    if (!c.relogio.empty() && !DataHora::deRelogio(c.relogio))
        return "relogio deve ter a forma AAAA-MM-DDTHH:MM:SS";
    return {};
}

// A missing estado.conf means a device that has emitted nothing, so the defaults are returned
// rather than an error. Keys absent from the file read as empty strings, and the number then
// becomes 0.
Memoria Pasta::leMemoria() const
{
    Memoria m;
    std::string texto;
    if (!le("estado.conf", texto))
        return m;
    auto kv = leChaveValor(texto);
    m.ultimoNCFe = std::strtol(kv["ultimo_ncfe"].c_str(), nullptr, 10);
    if (m.ultimoNCFe < 0 || m.ultimoNCFe > 999999)
        m.ultimoNCFe = 0;
    m.vendaChave = kv["venda_chave"];
    m.vendaCarimbo = kv["venda_data_hora"];
    m.vendaVCFe = kv["venda_vcfe"];
    m.vendaDest = kv["venda_dest"];
    m.vendaCancelada = kv["venda_cancelada"] == "1";
    m.primeiraChave = kv["primeira_chave"];
    m.ultimaChave = kv["ultima_chave"];
    m.ultimoCarimbo = kv["ultima_data_hora"];
    return m;
}

// The key names must match those in leMemoria. The file is rewritten whole, so a line that Memoria
// has no field for is lost at the next emission.
bool Pasta::gravaMemoria(const Memoria& m) const
{
    std::string t;
    t += "ultimo_ncfe=" + doisDigitos(static_cast<int>(m.ultimoNCFe), 6) + "\n";
    t += "venda_chave=" + m.vendaChave + "\n";
    t += "venda_data_hora=" + m.vendaCarimbo + "\n";
    t += "venda_vcfe=" + m.vendaVCFe + "\n";
    t += "venda_dest=" + m.vendaDest + "\n";
    t += std::string("venda_cancelada=") + (m.vendaCancelada ? "1" : "0") + "\n";
    t += "primeira_chave=" + m.primeiraChave + "\n";
    t += "ultima_chave=" + m.ultimaChave + "\n";
    t += "ultima_data_hora=" + m.ultimoCarimbo + "\n";
    return grava("estado.conf", t);
}

}  // namespace satsim
