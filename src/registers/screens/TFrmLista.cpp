#include "registers/screens/TFrmLista.h"

#include "common/Dialogs.h"
#include "common/screens/Guarda.h"
#include "common/screens/QtDialogs.h"
#include "db/Database.h"
#include "printing/screens/SaidaQt.h"
#include "registers/RelatoriosCadastros.h"

#include <QHBoxLayout>
#include <QSqlQuery>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

TFrmLista::TFrmLista(const QString& objeto, const QString& titulo, const QStringList& colunas,
                     const QList<QStringList>& linhas, std::function<void()> imprime, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(objeto);
    setWindowTitle(titulo);
    model_ = new QStandardItemModel(this);
    model_->setHorizontalHeaderLabels(colunas);
    for (const QStringList& l : linhas) {
        QList<QStandardItem*> itens;
        for (const QString& t : l)
            itens << new QStandardItem(t);
        model_->appendRow(itens);
    }
    auto* grade = new QTableView(this);
    grade->setObjectName("grdLista");
    grade->setModel(model_);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->verticalHeader()->hide();
    grade->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grade->horizontalHeader()->setStretchLastSection(true);
    auto* imprimir = new QPushButton("&Imprimir", this);
    imprimir->setObjectName("btnImprimir");
    auto* sair = new QPushButton("&Sair", this);
    sair->setObjectName("btnSair");
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(imprimir);
    botoes->addWidget(sair);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grade, 1);
    layout->addLayout(botoes);
    connect(imprimir, &QPushButton::clicked, this, [this, imprime] {
        if (!imprime)
            return;
        QtDialogs avisos(this);
        Guarda::executa(avisos, imprime);
    });
    connect(sair, &QPushButton::clicked, this, &QDialog::accept);
    setWindowState(Qt::WindowMaximized);
}

void ListaClientes(Database& db, Dialogs& dialogs, QWidget* parent)
{
    const auto relatorio = RelatoriosCadastros::Clientes(db);
    if (!relatorio) {
        dialogs.info("Não existe clientes cadastrados");
        return;
    }
    QList<QStringList> linhas;
    QSqlQuery q = db.exec("select * from view_rel_clientes order by nome_cli asc");
    while (q.next())
        linhas << QStringList{q.value("nome_cli").toString(),     q.value("cnpj_cpf_cli").toString(),
                              q.value("tel_cli").toString(),      q.value("Endereco_cli").toString(),
                              q.value("numero_cli").toString(),   q.value("bairro_cli").toString(),
                              q.value("nome_cidade_cli").toString(), q.value("nome_uf_cli").toString()};
    const Impressao::Relatorio r = *relatorio;
    TFrmLista lista("FrmListaClientes", "Relatório de Clientes", {"Nome", "Cpf", "Tel", "End", "Nº", "Bairro", "Cidade", "UF"},
                    linhas, [parent, r] { Impressao::SaidaQt(parent).previa(r); }, parent);
    lista.exec();
}
