/*
 * Lets the user choose the environment kept in tab_configuracoes. Building the window runs no
 * query; TipoAmbiente() must be called to bring the stored value into the list, and the button
 * writes the selected text back. The static functions do the reading and writing without a window,
 * so other code can use the setting directly.
 */
#include "printing/screens/TfrmConfiguracoes.h"

#include "common/screens/Guarda.h"
#include "common/screens/QtDialogs.h"
#include "db/Database.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmConfiguracoes::TfrmConfiguracoes(Database& db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName("frmConfiguracoes");
    setWindowTitle("Tela de Configurações");
    auto* label = new QLabel("Escolha o Ambiente", this);
    cbAmbiente = new QComboBox(this);
    cbAmbiente->setObjectName("cbAmbiente");
    // These texts are stored as they stand and matched again by TipoAmbiente(), so renaming one
    // would leave rows already saved without a match.
    cbAmbiente->addItems({"Homologacao", "Producao"});
    btnGravar = new QPushButton("&Gravar", this);
    btnGravar->setObjectName("btnGravar");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(cbAmbiente);
    layout->addWidget(btnGravar);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmConfiguracoes::btnGravarClick);
}

QString TfrmConfiguracoes::ambiente(Database& db)
{
    return db.scalar("select ambiente from tab_configuracoes limit 1").toString();
}

void TfrmConfiguracoes::gravaAmbiente(Database& db, const QString& ambiente)
{
    // The count and the write that depends on it share one transaction, which takes effect at
    // commit().
    Transaction tx(db);
    // The table is treated as holding a single setting: the UPDATE has no condition, so whichever
    // row ambiente() reads carries the new value.
    if (db.scalar("select count(*) from tab_configuracoes").toInt() > 0)
        db.exec("UPDATE tab_configuracoes SET ambiente = :pAmbiente", {{":pAmbiente", ambiente}});
    else
        db.exec("INSERT INTO tab_configuracoes (ambiente) VALUES (:pAmbiente)", {{":pAmbiente", ambiente}});
    tx.commit();
}

QString TfrmConfiguracoes::TipoAmbiente()
{
    const QString a = ambiente(db_);
    // findText gives -1 for a text that is not in the list, which leaves the list with nothing
    // selected instead of showing a wrong environment.
    cbAmbiente->setCurrentIndex(cbAmbiente->findText(a));
    return a;
}

void TfrmConfiguracoes::btnGravarClick()
{
    QtDialogs avisos(this);
    if (!Guarda::executa(avisos, [this] { gravaAmbiente(db_, cbAmbiente->currentText()); }))
        return;
    accept();
}
