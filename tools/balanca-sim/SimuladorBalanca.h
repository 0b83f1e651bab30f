#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// A checkout scale on a pseudo-terminal: the program opens path() as its serial port; every ENQ
// it sends is answered as the current mode says, after the time the answer takes on the wire at
// `baud`. For demos (tools/balanca-sim) and tests.
class SimuladorBalanca {
public:
    enum class Quadro { Cinco, Seis, Preco25 };  // five digits, six digits, the 25-byte price frame
    enum class Modo {
        Peso,        // the current weight
        Instavel,    // a field of "I"
        Negativo,    // a field of "N"
        Sobrepeso,   // a field of "S"
        Silencio,    // no answer
        LixoEPeso,   // noise, then the weight
        SoLixo,      // noise only
        MeioQuadro,  // STX and half the digits, never the rest
        Fecha,       // the far end closes when asked
    };

    explicit SimuladorBalanca(int baud = 9600);
    ~SimuladorBalanca();
    SimuladorBalanca(const SimuladorBalanca&) = delete;
    SimuladorBalanca& operator=(const SimuladorBalanca&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& path() const { return path_; }

    void setPeso(int gramas);
    void setModo(Modo m);
    void setQuadro(Quadro q);
    int pedidos() const { return pedidos_; }  // ENQs received

    // The answer the current mode gives (what is written after an ENQ).
    std::string resposta();

private:
    void roda();
    int master_ = -1;
    int slave_ = -1;
    int baud_;
    std::string path_;
    std::mutex m_;
    int gramas_ = 0;
    Modo modo_ = Modo::Peso;
    Quadro quadro_ = Quadro::Cinco;
    std::atomic<int> pedidos_{0};
    std::atomic<bool> fim_{false};
    std::thread t_;
};
