// The sales listing and the reports.
#include "Funcionalidades.h"

#include "db/Database.h"
#include "db/Upgrade.h"
#include "fiscal/danfe/ImpressaoDanfe.h"
#include "mail/EmailNFe.h"
#include "mail/screens/TelasEmail.h"
#include "printing/Seletor.h"
#include "printing/screens/SaidaQt.h"
#include "reports/screens/TFrmListagemVendas.h"
#include "reports/screens/TelasRelatorios.h"
#include "sales/ComprovantesVenda.h"
#include "sales/ExclusaoVenda.h"
#include "shell/screens/TfrmMenu.h"

void Funcionalidades::registraRelatorios()
{
    TfrmMenu* m = &menu_;

    // The reprint of a stored sale's receipt offers the three layouts of "VENDA", with the
    // customer's block when the sale has a registered customer.
    Database* db = &m->conexao();
    // Two receipt types in three formats make six catalogue entries. Each entry copies its paper,
    // since the loop variables are gone by the time something is printed, and keeps only a pointer
    // to the database, which must outlive the catalogue's use of it.
    for (const Impressao::Formato f : {Impressao::Formato::Cupom80, Impressao::Formato::A4, Impressao::Formato::Cupom58}) {
        const Impressao::Papel p = Impressao::papelDe(f);
        // The same receipts as "REIMPRESSAO" for the till.
        for (const char* tipo : {"REIMPRESSAO TELA DE VENDA", "REIMPRESSAO"})
            m->catalogo().registra(tipo, f, [db, p](const QString& numero) {
                // toInt() gives 0 for a key that is not a number, so such a key asks for sale 0.
                return ComprovantesVenda::Comprovante(*db, numero.toInt(), p);
            });
    }

    // From the menu there is no till to take a sale back, so the returned 0 is ignored.
    menu_.registra("mnuListagemVendas", [this] { abreListagemVendas(false); });
    menu_.registra("mnuRelVendas", [m] {
        TfrmRelVendas tela(m->conexao(), m->dialogs(), m->relogio(), saidaPadrao(m), m);
        tela.exec();
    });
    menu_.registra("mnuRelProdutos", [m] {
        TfrmRelProdutos tela(m->conexao(), m->dialogs(), saidaPadrao(m), m);
        tela.exec();
    });
    menu_.registra("mnuRelSaidasEntradas", [m] {
        // The two views, each created when missing; an existing one stays as it is, silently.
        Upgrade::CriaViewsSaidasEntradas(m->conexao());
        TfrmProdutosVendidos tela(m->conexao(), m->dialogs(), m->relogio(), saidaPadrao(m), m);
        tela.exec();
    });
    menu_.registra("mnuRelComprasCliente", [m] {
        TfrmComprasCli tela(m->conexao(), m->dialogs(), m->relogio(), saidaPadrao(m), m);
        tela.exec();
    });
}

int Funcionalidades::abreListagemVendas(bool daVenda)
{
    TfrmMenu* m = &menu_;
    // Declared outside the block because the callback below writes to it by reference; the screen
    // and its callbacks are gone before it is returned. It stays 0 when no sale is picked.
    int escolhida = 0;
    {
        ApoioListagem apoio;
        // Turns the listing's flag into the DANFE model, for both the reprint and the PDF.
        const auto modelo = [](bool nfce) { return nfce ? danfe::Modelo::NFCe : danfe::Modelo::NFe; };
        apoio.reimprime = [m, modelo](const QByteArray& xml, bool nfce) {
            Impressao::SaidaQt saida(m);
            danfe::ImpressoraDanfe(m->conexao(), saida, m->contexto().NOME_PC).ImprimirDANFE(xml, modelo(nfce));
        };
        apoio.salvaPdf = [m, modelo](const QByteArray& xml, bool nfce) {
            Impressao::SaidaQt saida(m);
            return danfe::ImpressoraDanfe(m->conexao(), saida, m->contexto().NOME_PC).ImprimirPDF(xml, modelo(nfce));
        };
        apoio.enviaEmail = [m](const QByteArray& xml, int numeroNFe, int numeroVenda) {
            TelasEmail::enviarEmail(m->conexao(), m->dialogs(), m->contexto().NOME_PC, xml, QString::number(numeroNFe),
                                    EmailNFe::enderecoSugerido(m->conexao(), numeroVenda), m);
        };
        apoio.imprime = [m](const QString& tipo, const QString& chave) { return m->Imprime(tipo, chave); };
        apoio.apagaVenda = [m](int numero) {
            // Only Apagada is reported as true, so the listing gets false for every other outcome.
            return ExclusaoVenda(m->conexao(), m->contexto(), m->dialogs(), m->relogio()).Apagar(numero) ==
                   ExclusaoVenda::Resultado::Apagada;
        };
        apoio.saida = saidaPadrao(m);
        // Set only for the till. A double click on sale 42 then stores 42, which this method
        // returns; from the menu the hook is left unset.
        if (daVenda)
            apoio.reemite = [&escolhida](int numero) { escolhida = numero; };
        // The support object is moved into the screen, so every hook has to be set above this
        // line.
        TFrmListagemVendas tela(m->conexao(), m->dialogs(), m->relogio(), m->gerencia(), m->contexto(), std::move(apoio), m);
        tela.exec();
    }
    return escolhida;
}
