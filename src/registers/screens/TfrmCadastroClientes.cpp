#include "registers/screens/TfrmCadastroClientes.h"

#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "printing/screens/SaidaQt.h"
#include "registers/Clientes.h"
#include "registers/RelatoriosCadastros.h"
#include "registers/screens/TFrmLista.h"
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
#include <tuple>

TfrmCadastroEndereco::TfrmCadastroEndereco(Database& db, Dialogs& dialogs, const Enderecos::Definicao& def,
                                           QWidget* parent)
    : TfrmCadastroBase(dialogs, def.objeto, QString::fromUtf8(def.titulo), def.colunasGrade, parent), db_(db), def_(def)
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
    Guarda::executa(dialogs_, [this] {
        QSqlQuery estados = Clientes::Estados(db_);
        while (estados.next())
            lcEstado->addItem(estados.value(1).toString(), estados.value(0));
    });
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
    auto* lblPessoa = new QLabel("PESSOA", p);
    g->addWidget(lblPessoa, row, 0);
    g->addLayout(pessoa, row++, 1, 1, 3);
    g->addWidget(new QLabel(QString::fromUtf8(def_.rotuloNome), p), row, 0);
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
    auto* lblEmail = new QLabel("EMAIL", p);
    auto* lblTelefone = new QLabel("Telefone", p);
    auto* lblObs = new QLabel("OBS", p);
    g->addWidget(lblEmail, row, 0);
    g->addWidget(txtEmail, row, 1);
    g->addWidget(lblTelefone, row, 2);
    g->addWidget(txtTelefone, row++, 3);
    g->addWidget(lblObs, row, 0);
    g->addWidget(txtObs, row++, 1, 1, 3);
    g->setRowStretch(row, 1);
    g->setColumnStretch(1, 2);
    g->setColumnStretch(3, 1);

    // Suppliers are companies; carriers keep no e-mail, telephone or notes.
    const bool temPessoa = qstrlen(def_.pessoa) > 0;
    rbFisica->setVisible(temPessoa);
    rbJuridica->setVisible(temPessoa);
    lblPessoa->setVisible(temPessoa);
    if (!temPessoa) {
        rbJuridica->setChecked(true);
        pessoaMudou();
    }
    for (const auto& [coluna, widget, rotulo] : {std::tuple{def_.email, static_cast<QWidget*>(txtEmail), lblEmail},
                                                 std::tuple{def_.telefone, static_cast<QWidget*>(txtTelefone), lblTelefone},
                                                 std::tuple{def_.obs, static_cast<QWidget*>(txtObs), lblObs}})
        if (qstrlen(coluna) == 0) {
            widget->setVisible(false);
            rotulo->setVisible(false);
        }
    connect(rbFisica, &QRadioButton::toggled, this, &TfrmCadastroEndereco::pessoaMudou);
    connect(btnCidade, &QPushButton::clicked, this, &TfrmCadastroEndereco::btnCidadeClick);
    connect(txtEmail, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t != t.toLower()) {
            const int pos = txtEmail->cursorPosition();
            txtEmail->setText(t.toLower());
            txtEmail->setCursorPosition(pos);
        }
    });
    ajustaGrade(0, {});
    // The listing of customers and of suppliers.
    if (def_.tabela == Enderecos::clientes().tabela || def_.tabela == Enderecos::fornecedores().tabela) {
        auto* relatorio = new QPushButton("Relatório ", this);
        relatorio->setObjectName("btnRelatorio");
        layoutPesquisa()->addWidget(relatorio, 0, Qt::AlignRight);
        connect(relatorio, &QPushButton::clicked, this, [this] {
            Guarda::executa(dialogs_, [this] {
                const bool clientes = def_.tabela == Enderecos::clientes().tabela;
                const auto r = clientes ? std::nullopt : RelatoriosCadastros::Fornecedores(db_);
                if (!clientes && !r) {
                    dialogs_.info("Não existe fornecedores cadastrados");
                    return;
                }
                if (clientes)
                    ListaClientes(db_, dialogs_, this);
                else
                    Impressao::SaidaQt(this).previa(*r);
            });
        });
    }
    // Changing the state clears the city.
    connect(lcEstado, &QComboBox::currentIndexChanged, this, [this] {
        if (estado() != Estado::Navegando)
            txtNomeCidade->clear();
    });
    limpaCampos();
    setEstado(Estado::Navegando);
}

void TfrmCadastroEndereco::pessoaMudou()
{
    const bool fisica = rbFisica->isChecked();
    lblDocumento->setText(fisica ? "CPF" : "CNPJ");
    lblIeRg->setText(fisica ? "RG" : "IE");
}

QList<TfrmCadastroBase::Linha> TfrmCadastroEndereco::buscaLinhas(const QString& texto)
{
    QList<Linha> out;
    QSqlQuery q = Enderecos::Pesquisa(db_, def_, texto);
    while (q.next()) {
        QStringList textos;
        for (const QString& c : def_.camposGrade)
            textos << q.value(c).toString();
        out.append({q.value(def_.chave), textos});
    }
    return out;
}

void TfrmCadastroEndereco::carregaRegistro(const QVariant& chave)
{
    const Enderecos::Dados d = Enderecos::Carrega(db_, def_, chave.toInt());
    if (d.codigo == 0)
        return;
    (d.pessoa == "J" ? rbJuridica : rbFisica)->setChecked(true);
    txtNome->setText(d.nome);
    txtDocumento->setText(d.documento);
    txtIeRg->setText(d.ieRg);
    txtEndereco->setText(d.endereco);
    txtNumero->setText(d.numero);
    txtBairro->setText(d.bairro);
    txtComplemento->setText(d.complemento);
    txtCep->setText(d.cep);
    lcEstado->setCurrentIndex(lcEstado->findData(d.codigoUf));
    txtNomeCidade->setText(d.nomeCidade);
    txtEmail->setText(d.email);
    txtTelefone->setText(d.telefone);
    txtObs->setPlainText(d.obs);
}

bool TfrmCadastroEndereco::escolheParaQuemChamou(const QVariant& chave)
{
    if (!modoEscolha_)
        return false;
    nomeEscolhido_ = Enderecos::Carrega(db_, def_, chave.toInt()).nome;
    accept();
    return true;
}

void TfrmCadastroEndereco::limpaCampos()
{
    for (QLineEdit* e : paginaCadastro()->findChildren<QLineEdit*>())
        e->clear();
    lcEstado->setCurrentIndex(-1);
    txtObs->clear();
    (qstrlen(def_.pessoa) > 0 ? rbFisica : rbJuridica)->setChecked(true);
}

void TfrmCadastroEndereco::habilitaCampos(bool sim)
{
    for (QWidget* w : paginaCadastro()->findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QRadioButton*>(w))
            w->setEnabled(sim);
    txtNomeCidade->setEnabled(false);  // filled through the city lookup only
    btnCidade->setEnabled(sim);
}

QVariant TfrmCadastroEndereco::gravaRegistro(const QVariant& chave)
{
    Enderecos::Dados d;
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
    const int id = Enderecos::Gravar(db_, dialogs_, def_, d);
    // A refused document is painted red and focused; accepted, it is black again.
    QPalette pal = txtDocumento->palette();
    const bool fisica = qstrlen(def_.pessoa) > 0 && d.pessoa == "F";
    const bool documentoRecusado =
        Documentos::Valida(fisica ? Documentos::Tipo::CPF : Documentos::Tipo::CNPJ, d.documento).has_value();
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

bool TfrmCadastroEndereco::excluiRegistro(const QVariant& chave)
{
    return Enderecos::Exclui(db_, dialogs_, def_, chave.toInt());
}

QWidget* TfrmCadastroEndereco::primeiroCampoInclusao()
{
    return txtNome;
}

QWidget* TfrmCadastroEndereco::primeiroCampoAlteracao()
{
    return txtNome;
}

void TfrmCadastroEndereco::btnCidadeClick()
{
    if (!btnCidade->isEnabled())
        return;
    TfrmBuscaCidade busca(db_, lcEstado->currentText(), this);
    busca.setDialogs(dialogs_);
    if (busca.exec() == QDialog::Accepted && !busca.cidadeEscolhida().isEmpty())
        txtNomeCidade->setText(busca.cidadeEscolhida());
}

void TfrmCadastroEndereco::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F6) {
        btnCidadeClick();
        return;
    }
    TfrmCadastroBase::keyPressEvent(e);
}
