#pragma once
// The device's state folder (BALCORA_SAT_SIM_DIR): its settings (sim.conf), what it remembers between
// calls (estado.conf), the replies of every session and the data it received.

#include <map>
#include <optional>
#include <string>

namespace satsim {

// A local date and time as the device's clock gives it.
struct DataHora {
    int ano = 0, mes = 0, dia = 0, hora = 0, min = 0, seg = 0;

    std::string dEmi() const;     // AAAAMMDD
    std::string hEmi() const;     // HHMMSS
    std::string carimbo() const;  // AAAAMMDDHHMMSS
    long long segundos() const;   // seconds since 1970, counting the fields as if they were UTC
    static std::optional<DataHora> deCarimbo(const std::string& s);   // AAAAMMDDHHMMSS
    static std::optional<DataHora> deRelogio(const std::string& s);   // AAAA-MM-DDTHH:MM:SS
    static DataHora doSistema();
};

enum class Falha { Nenhuma, Ocupado, Lento, PerdeResposta };

// sim.conf, read again at every call.
struct Config {
    std::string serie, ativacao, signAC, cnpjSh, cnpjEmit, ie, cuf, tpAmb, xNome, xFant, xLgr, nro, xBairro,
        xMun, cep, versaoLayout, relogio, cRegTrib;
    Falha falha = Falha::Nenhuma;
    long lentoMs = 0;
    size_t tamanhoMaximo = 1500000;

    // The device's now: the configured clock when set, else the system's local time.
    std::optional<DataHora> agora() const;
    // What is wrong with the fields an emission needs (empty when all is fine).
    std::string problemaEmissao() const;
};

// What the device remembers (estado.conf).
struct Memoria {
    long ultimoNCFe = 0;
    // The last sale: its key (44 digits), its AAAAMMDDHHMMSS, vCFe, CPF/CNPJ, whether it was cancelled.
    std::string vendaChave, vendaCarimbo, vendaVCFe, vendaDest;
    bool vendaCancelada = false;
    // Any coupon (sale or cancellation): the first and the last the device emitted, and the last one's time.
    std::string primeiraChave, ultimaChave, ultimoCarimbo;
};

class Pasta {
public:
    // The folder named by BALCORA_SAT_SIM_DIR; nothing when the variable is unset or empty.
    static std::optional<Pasta> doAmbiente();

    const std::string& caminho() const { return dir_; }
    std::string arquivo(const std::string& nome) const { return dir_ + "/" + nome; }

    bool le(const std::string& nome, std::string& conteudo) const;
    // Writes through a temporary file and a rename, so a reader never sees half a file.
    bool grava(const std::string& nome, const std::string& conteudo) const;

    // Empty string when fine, else the reason sim.conf could not be used.
    std::string leConfig(Config& c) const;
    Memoria leMemoria() const;
    bool gravaMemoria(const Memoria& m) const;

private:
    explicit Pasta(std::string dir) : dir_(std::move(dir)) {}
    std::string dir_;
};

std::map<std::string, std::string> leChaveValor(const std::string& texto);

}  // namespace satsim
