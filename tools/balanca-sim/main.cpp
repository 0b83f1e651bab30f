// balanca-sim: a checkout scale on a pseudo-terminal, for demos. Prints the device path to set as
// "porta" in balanca.ini, then takes commands on standard input, one a line:
//   1.235 or 1,235   the weight in kilograms on the scale
//   I  N  S          unstable, negative, overweight
//   silencio         no answer (the program times out)
//   lixo             noise before each answer
//   5  6  25         the frame: five digits, six digits, or the Toledo 25-byte price frame
//   sair             ends
#include "SimuladorBalanca.h"

#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    int baud = 9600;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc)
            baud = std::atoi(argv[++i]);
        else {
            std::cerr << "uso: balanca-sim [--baud N]\n";
            return 2;
        }
    SimuladorBalanca sim(baud);
    if (!sim.ok()) {
        std::cerr << "balanca-sim: não foi possível criar o pseudo-terminal\n";
        return 1;
    }
    std::cout << sim.path() << std::endl;
    std::string linha;
    while (std::getline(std::cin, linha)) {
        if (linha == "sair")
            break;
        if (linha == "I")
            sim.setModo(SimuladorBalanca::Modo::Instavel);
        else if (linha == "N")
            sim.setModo(SimuladorBalanca::Modo::Negativo);
        else if (linha == "S")
            sim.setModo(SimuladorBalanca::Modo::Sobrepeso);
        else if (linha == "silencio")
            sim.setModo(SimuladorBalanca::Modo::Silencio);
        else if (linha == "lixo")
            sim.setModo(SimuladorBalanca::Modo::LixoEPeso);
        else if (linha == "5")
            sim.setQuadro(SimuladorBalanca::Quadro::Cinco);
        else if (linha == "6")
            sim.setQuadro(SimuladorBalanca::Quadro::Seis);
        else if (linha == "25")
            sim.setQuadro(SimuladorBalanca::Quadro::Preco25);
        else if (!linha.empty()) {
            std::string t = linha;
            for (char& c : t)
                if (c == ',')
                    c = '.';
            char* fim = nullptr;
            const double kg = std::strtod(t.c_str(), &fim);
            if (fim && *fim == '\0' && kg >= 0 && kg < 100) {
                sim.setPeso(static_cast<int>(kg * 1000 + 0.5));
                continue;
            }
            std::cerr << "balanca-sim: comando desconhecido: " << linha << "\n";
        }
    }
    return 0;
}
