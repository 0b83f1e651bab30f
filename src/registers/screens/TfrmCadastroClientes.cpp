#include "registers/screens/TfrmCadastroClientes.h"

#include "common/Dialogs.h"
#include "common/Errors.h"
#include "common/screens/Campos.h"
#include "db/Database.h"
#include "registers/Clientes.h"
#include "registers/Documentos.h"
#include "registers/screens/Dialogos.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>

TfrmCadastroClientes::TfrmCadastroClientes(Database& db, Dialogs& dialogs, QWidget* parent)
    : TfrmCadastroBase(dialogs, "frmCadastroClientes", "Cadastro de Clientes",
                       {"NOME DO CLIENTE", "CPF/CNPJ", "IE/RG", "ENDEREÇO", "Nº", "BAIRRO", "CEP", "CIDADE", "ESTADO"},
                       parent),
      db_(db)
{
    QWidget* p = paginaCadastro();
    rbFisica = new QRadioButton("Fisica", p);
    rbFisica->setObjectName("rbFisica");
    rbJuridica = new QRadioButton("Juridica", p);
    rbJuridica->setObjectName("rbJuridica");
    auto* grupo = new QButtonGroup(this);
    grupo->addButton(rbFisica);
    grupo->addButton(rbJuridica);
    rbFisica->setChecked(true);
    txtNome = Campos::texto(p, "txtNome", 55, Campos::Maiusculas);
    txtDocumento = Campos::texto(p, "txtCpfCnpj", 20);
    txtIeRg = Campos::texto(p, "txtIeRg", 55, Campos::Maiusculas);
    txtEndereco = Campos::texto(p, "txtEndereco", 55, Campos::Maiusculas);
    txtNumero = Campos::texto(p, "txtNumero", 10, Campos::Maiusculas);
    txtBairro = Campos::texto(p, "txtBairro", 55, Campos::Maiusculas);
    txtComplemento = Campos::texto(p, "txtcomplemento", 55, Campos::Maiusculas);
    txtCep = Campos::texto(p, "txtcep");
    txtCep->setInputMask("99999-999;_");
    lcEstado = new QComboBox(p);
    lcEstado->setObjectName("lcEstado");
    QSqlQuery estados = Clientes::Estados(db_);
    while (estados.next())
        lcEstado->addItem(estados.value(1).toString(), estados.value(0));
    lcEstado->setCurrentIndex(-1);
    txtNomeCidade = Campos::texto(p, "txtNomeCidade");
    txtNomeCidade->setReadOnly(true);
    btnCidade = new QPushButton("(F6)", p);
    btnCidade->setObjectName("btnCidade");
    btnCidade->setAutoDefault(false);
    txtEmail = Campos::texto(p, "txtEmail", 50);
    txtTelefone = Campos::texto(p, "txtTelefone", 255, Campos::Maiusculas);
    txtObs = new QPlainTextEdit(p);
    txtObs->setObjectName("obs");
    txtObs->setMaximumHeight(60);
    lblDocumento = new QLabel("CPF", p);
    lblIeRg = new QLabel("RG", p);

    auto* g = new QGridLayout(p);
    int row = 0;
    auto* pessoa = new QHBoxLayout;
    pessoa->addWidget(rbFisica);
    pessoa->addWidget(rbJuridica);
    pessoa->addStretch();
    g->addWidget(new QLabel("PESSOA", p), row, 0);
    g->addLayout(pessoa, row++, 1, 1, 3);
    g->addWidget(new QLabel("NOME", p), row, 0);
    g->addWidget(txtNome, row++, 1, 1, 3);
    g->addWidget(lblDocumento, row, 0);
    g->addWidget(txtDocumento, row, 1);
    g->addWidget(lblIeRg, row, 2);
    g->addWidget(txtIeRg, row++, 3);
    g->addWidget(new QLabel("ENDEREÇO", p), row, 0);
    g->addWidget(txtEndereco, row, 1);
    g->addWidget(new QLabel("Nº", p), row, 2);
    g->addWidget(txtNumero, row++, 3);
    g->addWidget(new QLabel("BAIRRO", p), row, 0);
    g->addWidget(txtBairro, row, 1);
    g->addWidget(new QLabel("COMPLEMENTO", p), row, 2);
    g->addWidget(txtComplemento, row++, 3);
    g->addWidget(new QLabel("CEP", p), row, 0);
    g->addWidget(txtCep, row, 1);
    g->addWidget(new QLabel("ESTADO", p), row, 2);
    g->addWidget(lcEstado, row++, 3);
    auto* cidade = new QHBoxLayout;
    cidade->addWidget(txtNomeCidade, 1);
    cidade->addWidget(btnCidade);
    g->addWidget(new QLabel("MUNICÍPIO", p), row, 0);
    g->addLayout(cidade, row++, 1, 1, 3);
    g->addWidget(new QLabel("EMAIL", p), row, 0);
    g->addWidget(txtEmail, row, 1);
    g->addWidget(new QLabel("Telefone", p), row, 2);
    g->addWidget(txtTelefone, row++, 3);
    g->addWidget(new QLabel("OBS", p), row, 0);
    g->addWidget(txtObs, row++, 1, 1, 3);
    g->setRowStretch(row, 1);
    g->setColumnStretch(1, 2);
    g->setColumnStretch(3, 1);

    connect(rbFisica, &QRadioButton::toggled, this, &TfrmCadastroClientes::pessoaMudou);
    connect(btnCidade, &QPushButton::clicked, this, &TfrmCadastroClientes::btnCidadeClick);
    connect(txtEmail, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t != t.toLower()) {
            const int pos = txtEmail->cursorPosition();
            txtEmail->setText(t.toLower());
            txtEmail->setCursorPosition(pos);
        }
    });
    ajustaGrade(0, {});
    limpaCampos();
    setEstado(Estado::Navegando);
}

void TfrmCadastroClientes::pessoaMudou()
{
    const bool fisica = rbFisica->isChecked();
    lblDocumento->setText(fisica ? "CPF" : "CNPJ");
    lblIeRg->setText(fisica ? "RG" : "IE");
}

QList<TfrmCadastroBase::Linha> TfrmCadastroClientes::buscaLinhas(const QString& texto)
{
    QList<Linha> out;
    QSqlQuery q = Clientes::Pesquisa(db_, texto);
    while (q.next())
        out.append({q.value("codigo_cli"),
                    {q.value("nome_cli").toString(), q.value("cnpj_cpf_cli").toString(), q.value("ie_rg_cli").toString(),
                     q.value("Endereco_cli").toString(), q.value("numero_cli").toString(),
                     q.value("bairro_cli").toString(), q.value("cep_cli").toString(),
                     q.value("nome_cidade_cli").toString(), q.value("nome_uf_cli").toString()}});
    return out;
}

void TfrmCadastroClientes::carregaRegistro(const QVariant& chave)
{
    QSqlQuery q = db_.exec("select * from tab_clientes where codigo_cli = :pCod", {{":pCod", chave}});
    if (!q.next())
        return;
    (q.value("pessoa_cli").toString() == "J" ? rbJuridica : rbFisica)->setChecked(true);
    txtNome->setText(q.value("nome_cli").toString());
    txtDocumento->setText(q.value("cnpj_cpf_cli").toString());
    txtIeRg->setText(q.value("ie_rg_cli").toString());
    txtEndereco->setText(q.value("Endereco_cli").toString());
    txtNumero->setText(q.value("numero_cli").toString());
    txtBairro->setText(q.value("bairro_cli").toString());
    txtComplemento->setText(q.value("complemento_cli").toString());
    txtCep->setText(q.value("cep_cli").toString());
    lcEstado->setCurrentIndex(lcEstado->findData(q.value("codigo_uf_cli")));
    txtNomeCidade->setText(q.value("nome_cidade_cli").toString());
    txtEmail->setText(q.value("email").toString());
    txtTelefone->setText(q.value("tel_cli").toString());
    txtObs->setPlainText(q.value("obs").toString());
}

void TfrmCadastroClientes::limpaCampos()
{
    for (QLineEdit* e : paginaCadastro()->findChildren<QLineEdit*>())
        e->clear();
    lcEstado->setCurrentIndex(-1);
    txtObs->clear();
    rbFisica->setChecked(true);
}

void TfrmCadastroClientes::habilitaCampos(bool sim)
{
    for (QWidget* w : paginaCadastro()->findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QRadioButton*>(w))
            w->setEnabled(sim);
    txtNomeCidade->setEnabled(false);  // filled through the city lookup only
    btnCidade->setEnabled(sim);
}

QVariant TfrmCadastroClientes::gravaRegistro(const QVariant& chave)
{
    Clientes::Dados d;
    d.codigo = chave.isValid() ? chave.toInt() : 0;
    d.pessoa = rbFisica->isChecked() ? "F" : "J";
    d.nome = txtNome->text();
    d.documento = txtDocumento->text();
    d.ieRg = txtIeRg->text();
    d.endereco = txtEndereco->text();
    d.numero = txtNumero->text();
    d.bairro = txtBairro->text();
    d.complemento = txtComplemento->text();
    d.cep = txtCep->text() == "-" ? QString() : txtCep->text();
    d.codigoUf = lcEstado->currentData().toInt();
    d.siglaUf = lcEstado->currentText();
    d.nomeCidade = txtNomeCidade->text();
    d.email = txtEmail->text();
    d.telefone = txtTelefone->text();
    d.obs = txtObs->toPlainText();
    const int id = Clientes::Gravar(db_, dialogs_, d);
    // A refused document is painted red and focused; accepted, it is black again.
    QPalette pal = txtDocumento->palette();
    const bool documentoRecusado =
        Documentos::Valida(d.pessoa == "F" ? Documentos::Tipo::CPF : Documentos::Tipo::CNPJ, d.documento).has_value();
    pal.setColor(QPalette::Text, documentoRecusado ? Qt::red : Qt::black);
    txtDocumento->setPalette(pal);
    if (id == 0) {
        if (documentoRecusado)
            txtDocumento->setFocus();
        else if (d.nome.trimmed().isEmpty())
            txtNome->setFocus();
        return {};
    }
    return id;
}

bool TfrmCadastroClientes::excluiRegistro(const QVariant& chave)
{
    return Clientes::Exclui(db_, dialogs_, chave.toInt());
}

QWidget* TfrmCadastroClientes::primeiroCampoInclusao()
{
    return txtNome;
}

QWidget* TfrmCadastroClientes::primeiroCampoAlteracao()
{
    return txtNome;
}

void TfrmCadastroClientes::btnCidadeClick()
{
    if (!btnCidade->isEnabled())
        return;
    TfrmBuscaCidade busca(db_, lcEstado->currentText(), this);
    if (busca.exec() == QDialog::Accepted && !busca.cidadeEscolhida().isEmpty())
        txtNomeCidade->setText(busca.cidadeEscolhida());
}

void TfrmCadastroClientes::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F6) {
        btnCidadeClick();
        return;
    }
    TfrmCadastroBase::keyPressEvent(e);
}
