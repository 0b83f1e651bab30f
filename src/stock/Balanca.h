#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

struct AppContext;

// The checkout scale on a serial port. Both models answer ENQ (05h) with STX, the weight in
// grams as five digits, ETX; a Toledo may also answer with six digits, or with its 25-byte price
// frame whose first field is the weight. A weight field of "I" is an unstable weight, "N" a
// negative one, "S" an overweight.
namespace Balancas {

enum class Modelo { Filizola, Toledo };

inline constexpr char ENQ = 0x05;
inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr int kQuadroPreco = 25;     // STX, weight 6, price a kilogram 8, total 9, ETX
inline constexpr int kTempoLeituraMs = 2000;
inline constexpr int kVelocidadePadrao = 9600;

// The readings that carry no weight.
inline constexpr double kTimeOut = 0;
inline constexpr double kInstavel = -1;
inline constexpr double kNegativo = -2;
inline constexpr double kSobrepeso = -10;

// What is between STX and ETX: the reading in kilograms (> 0 a weight, or one of the statuses),
// nothing when the frame is not one the model sends.
std::optional<double> interpretaQuadro(const QByteArray& conteudo, Modelo modelo);

// "COM1" to "COM8" are the first eight serial ports (/dev/ttyS0 to 7); any other text is the
// device path as typed.
QString dispositivo(const QString& porta);

}  // namespace Balancas

// The scale device: model, port, activation and a weight read that raises the weight event.
class Balanca {
public:
    virtual ~Balanca() = default;
    Balancas::Modelo modelo = Balancas::Modelo::Toledo;
    QString porta;             // as in "balanca.ini"; empty: no port is opened
    bool monitorar = false;
    int velocidade = Balancas::kVelocidadePadrao;
    // The weight event: the raw answer and the reading.
    std::function<void(const QByteArray& resposta, double peso)> onLePeso;

    virtual bool ativo() const = 0;
    // Opens the port; throws BalcoraError with the reason when it cannot.
    virtual void ativar() = 0;
    virtual void desativar() = 0;
    // Asks for a weight and waits up to `tempoMs`; raises the event with the reading (0 on time-out)
    // and returns it. Throws BalcoraError when the port is not open or is lost during the read.
    virtual double LePeso(int tempoMs) = 0;
    double UltimoPesoLido = 0;
};

// The scale through QtSerialPort (9600 8N1 unless `velocidade` says otherwise).
class BalancaSerial : public Balanca {
public:
    BalancaSerial();
    ~BalancaSerial() override;
    bool ativo() const override;
    void ativar() override;
    void desativar() override;
    double LePeso(int tempoMs) override;

private:
    struct Porta;
    std::unique_ptr<Porta> p_;
};

// The program's scale: set up from "balanca.ini" and read for the till into the context's
// develerpeso, pesobalanca and statusbalanca.
class ControleBalanca {
public:
    ControleBalanca(AppContext& ctx, Balanca& balanca);

    // Applies "balanca.ini" [balanca] modelo, porta (and velocidade) to the scale and activates
    // it. Throws BalcoraError naming the port when it cannot be opened.
    void AjustaBalanca();
    // The weight event.
    void BalancaLePeso(const QByteArray& resposta, double peso);
    // A read for the till: pesobalanca and statusbalanca cleared, develerpeso set, the settings
    // applied, a weight asked with a 2000 ms time-out. Throws BalcoraError
    // "Não foi possível ler a balança na porta ..." when the port fails.
    void LePesoVenda();
    // The program's scale (a serial one) on the main window's context, made at the first call.
    static ControleBalanca& programa(AppContext& ctx);
    // Both `modelo` and `porta` are set in "balanca.ini".
    static bool configurada();
    // The till's message for a status (0, -1, -2, -10).
    static QString mensagem(int status);

private:
    AppContext& ctx_;
    Balanca& balanca_;
};
