#include "Funcionalidades.h"

#include "maintenance/Atualizacao.h"
#include "maintenance/screens/FrmAtualizacao.h"
#include "shell/screens/TfrmMenu.h"

#include <QCoreApplication>

void Funcionalidades::registraAtualizacao()
{
    TfrmMenu* m = &menu_;
    menu_.registra("mnuAtualizacao", [m] {
        EstadoRedeQt rede;
        Atualizacao atualizacao(ConfigAtualizacao::daInstalacao(), Atualizacao::Ambiente::padrao(), rede);
        TFrmAtualizacao tela(m->dialogs(), atualizacao, m->contexto().atualizacao, m);
        tela.exec();
        // The program on disk is the new one: this one ends, without the exit's backup prompt.
        if (m->contexto().atualizacao)
            QCoreApplication::exit(0);
    });
}
