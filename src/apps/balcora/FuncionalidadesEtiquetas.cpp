#include "Funcionalidades.h"

#include "printing/screens/SaidaQt.h"
#include "shell/screens/TfrmMenu.h"
#include "stock/Balanca.h"
#include "stock/EtiquetasTermicas.h"
#include "stock/screens/TelasEtiquetas.h"

void Funcionalidades::registraEtiquetas()
{
    TfrmMenu* m = &menu_;
    // The scale is set up at start-up from "balanca.ini" (a port that cannot be opened is named once).
    menu_.logica().AjustaBalanca = [m] { ControleBalanca::programa(m->contexto()).AjustaBalanca(); };
    menu_.registra("mnuEtiquetaA4", [m] {
        Impressao::SaidaQt saida(m);
        TfrmEtiquetas tela(m->conexao(), m->dialogs(), m->contexto().NOME_PC, saida, m);
        tela.exec();
    });
    menu_.registra("mnuEtiquetaTermica", [m] {
        TfrmConfigurarEtiquetas tela(m->conexao(), m->dialogs(), m->contexto().NOME_PC, EtiquetasTermicas::Portas(), m);
        tela.exec();
    });
    menu_.registra("mnuBalanca", [m] {
        TfrmConfiguraBalanca tela(m->dialogs(), m);
        tela.exec();
    });
}
