#pragma once

#include <functional>
#include <memory>

class Caixa;
class TfrmMenu;
class TrabalhoFila;

// The features of the program, put into the main window's menu and buttons: the cash register,
// the registers, the till and the fiscal configuration. The main window knows only command names;
// this is the one place that knows which screen each command opens. Lives as long as the main
// window.
class Funcionalidades {
public:
    explicit Funcionalidades(TfrmMenu& menu);
    ~Funcionalidades();

    Caixa& caixa() { return *caixa_; }

    // Once logged in: the NFC-e queue works in the background and the status bar says how many
    // NFC-e wait for the authority ("NFC-e pendentes: n") and which deadline is near.
    void iniciaFila();

private:
    void registraCaixa();
    void registraCadastros();
    void registraVenda();
    void registraConfiguracoes();
    void registraGerenciamento();
    // "Entrada no Estoque" (F3) and "Contas a Pagar" (Alt+F5).
    void registraEntradasEContas();
    void registraBackup();
    // The sales listing and the reports (FuncionalidadesRelatorios.cpp).
    void registraRelatorios();
    // "Listagem de Vendas"; opened from the till (`daVenda`) a double click returns the sale to
    // issue again (0: none).
    int abreListagemVendas(bool daVenda);
    // Budgets (FuncionalidadesOrcamentos.cpp).
    void registraOrcamentos();
    // "Ferramentas" > "Atualização do sistema" (FuncionalidadesAtualizacao.cpp).
    void registraAtualizacao();
    // Labels on A4 and on the thermal printer, and the scale settings (FuncionalidadesEtiquetas.cpp).
    void registraEtiquetas();
    void abreEmitente();
    // Opens the operator's register when closed (asking for an opening balance) and then runs
    // `mostraVenda` (the sale screen).
    void IniciaCaixa(const std::function<void()>& mostraVenda);

    TfrmMenu& menu_;
    std::unique_ptr<Caixa> caixa_;
    std::unique_ptr<TrabalhoFila> fila_;
};
