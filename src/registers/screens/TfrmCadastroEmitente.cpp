#include "registers/screens/TfrmCadastroEmitente.h"

#include "common/Dialogs.h"
#include "common/Paths.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "db/Database.h"
#include "registers/Clientes.h"
#include "registers/screens/Dialogos.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QVBoxLayout>

TfrmCadastroEmitente::TfrmCadastroEmitente(Database& db, Dialogs& dialogs, std::function<void()> atualizaTela,
                                           QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs), atualizaTela_(std::move(atualizaTela))
{
    setObjectName("frmCadastroEmitente");
    setWindowTitle("Dados do Emitente");
    rbFisica = new QRadioButton("Fisica", this);
    rbFisica->setObjectName("rbFisica");
    rbJuridica = new QRadioButton("Juridica", this);
    rbJuridica->setObjectName("rbJuridica");
    auto* grupo = new QButtonGroup(this);
    grupo->addButton(rbFisica);
    grupo->addButton(rbJuridica);
    txtNome = Campos::texto(this, "txtNome", 55, Campos::Maiusculas);
    txtDocumento = Campos::texto(this, "txtCnpjCpf", 20);
    txtIeRg = Campos::texto(this, "txtIeRg", 55);
    txtEndereco = Campos::texto(this, "txtEndereco", 55, Campos::Maiusculas);
    txtNumero = Campos::texto(this, "txtNumero", 10, Campos::Maiusculas);
    txtBairro = Campos::texto(this, "txtBairro", 55, Campos::Maiusculas);
    txtComplemento = Campos::texto(this, "txtComplemento", 55, Campos::Maiusculas);
    txtCep = Campos::texto(this, "txtCep");
    txtCep->setInputMask("99999-999;_");
    txtTelefone = Campos::texto(this, "txtTelefone", 15);
    lcEstado = new QComboBox(this);
    lcEstado->setObjectName("lcEstado");
    Guarda::executa(dialogs_, [this] {
        QSqlQuery estados = Clientes::Estados(db_);
        while (estados.next())
            lcEstado->addItem(estados.value(1).toString(), estados.value(0));
    });
    txtNomeCidade = Campos::texto(this, "txtNomeCidade");
    txtNomeCidade->setReadOnly(true);
    btnCidade = new QPushButton("(F6)", this);
    btnCidade->setObjectName("btnCidade");
    cbRegime = new QComboBox(this);
    cbRegime->setObjectName("cbRegime");
    cbRegime->addItems({"Regime Normal", "Simples Nacional"});
    chkMostrarLogotipo = new QCheckBox("Mostrar Logotipo na tela Inicial", this);
    chkMostrarLogotipo->setObjectName("chkMostrarLogotipo");
    imgLogotipo = new QLabel(this);
    imgLogotipo->setObjectName("imgLogotipo");
    imgLogotipo->setFixedSize(220, 140);
    imgLogotipo->setFrameShape(QFrame::StyledPanel);
    imgLogotipo->setAlignment(Qt::AlignCenter);
    auto* alterarLogo = new QPushButton("Alterar &Logotipo", this);
    alterarLogo->setObjectName("btnAlterarLogotipo");
    auto* removerLogo = new QPushButton("Remover Logotipo", this);
    removerLogo->setObjectName("btnRemoverLogotipo");
    btnGravar = new QPushButton("&Gravar", this);
    btnGravar->setObjectName("btnGravar");
    btnCancelar = new QPushButton("&Cancelar", this);
    btnCancelar->setObjectName("btnCancelar");
    auto* sair = new QPushButton("&Sair", this);
    sair->setObjectName("btnSair");
    lblDocumento = new QLabel(this);
    lblIeRg = new QLabel(this);

    auto* g = new QGridLayout;
    int row = 0;
    auto* pessoa = new QHBoxLayout;
    pessoa->addWidget(rbFisica);
    pessoa->addWidget(rbJuridica);
    pessoa->addStretch();
    g->addWidget(new QLabel("Pessoa", this), row, 0);
    g->addLayout(pessoa, row++, 1, 1, 3);
    g->addWidget(new QLabel("Nome da Empresa", this), row, 0);
    g->addWidget(txtNome, row++, 1, 1, 3);
    g->addWidget(lblDocumento, row, 0);
    g->addWidget(txtDocumento, row, 1);
    g->addWidget(lblIeRg, row, 2);
    g->addWidget(txtIeRg, row++, 3);
    g->addWidget(new QLabel("Endereco", this), row, 0);
    g->addWidget(txtEndereco, row, 1);
    g->addWidget(new QLabel("Numero", this), row, 2);
    g->addWidget(txtNumero, row++, 3);
    g->addWidget(new QLabel("Bairro", this), row, 0);
    g->addWidget(txtBairro, row, 1);
    g->addWidget(new QLabel("Complemento", this), row, 2);
    g->addWidget(txtComplemento, row++, 3);
    g->addWidget(new QLabel("Cep", this), row, 0);
    g->addWidget(txtCep, row, 1);
    g->addWidget(new QLabel("Estado", this), row, 2);
    g->addWidget(lcEstado, row++, 3);
    auto* cidade = new QHBoxLayout;
    cidade->addWidget(txtNomeCidade, 1);
    cidade->addWidget(btnCidade);
    g->addWidget(new QLabel("Municipio", this), row, 0);
    g->addLayout(cidade, row++, 1, 1, 3);
    g->addWidget(new QLabel("TELEFONE", this), row, 0);
    g->addWidget(txtTelefone, row, 1);
    g->addWidget(new QLabel("Regime Tributário", this), row, 2);
    g->addWidget(cbRegime, row++, 3);
    auto* logo = new QVBoxLayout;
    logo->addWidget(new QLabel("Logotipo", this));
    logo->addWidget(imgLogotipo);
    logo->addWidget(alterarLogo);
    logo->addWidget(removerLogo);
    logo->addWidget(chkMostrarLogotipo);
    logo->addStretch();
    auto* corpo = new QHBoxLayout;
    corpo->addLayout(g, 1);
    corpo->addLayout(logo);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    for (QPushButton* b : {btnGravar, btnCancelar, sair}) {
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(corpo);
    layout->addLayout(botoes);
    resize(980, 420);

    connect(rbFisica, &QRadioButton::toggled, this, &TfrmCadastroEmitente::pessoaMudou);
    connect(btnCidade, &QPushButton::clicked, this, &TfrmCadastroEmitente::btnCidadeClick);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmCadastroEmitente::btnGravarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(sair, &QPushButton::clicked, this, &QDialog::accept);
    connect(removerLogo, &QPushButton::clicked, this, &TfrmCadastroEmitente::btnRemoverLogotipoClick);
    connect(alterarLogo, &QPushButton::clicked, this, [this] {
        const QString arquivo = QFileDialog::getOpenFileName(this, "Escolha o logotipo", QDir::homePath(),
                                                             "Imagens (*.png *.jpg *.jpeg *.bmp *.gif)");
        if (!arquivo.isEmpty())
            escolheLogotipo(arquivo);
    });
    connect(lcEstado, &QComboBox::currentIndexChanged, this, [this] { txtNomeCidade->clear(); });
    Campos::enterAvanca(this);

    // Unread, the issuer is not saved from this screen: empty fields would replace what is stored.
    if (!Guarda::executa(dialogs_, [this] { dados_ = Emitente::Carrega(db_); }))
        btnGravar->setEnabled(false);
    (dados_.pessoa == "J" ? rbJuridica : rbFisica)->setChecked(true);
    pessoaMudou();
    txtNome->setText(dados_.nome);
    txtDocumento->setText(dados_.documento);
    txtIeRg->setText(dados_.ieRg);
    txtEndereco->setText(dados_.endereco);
    txtNumero->setText(dados_.numero);
    txtBairro->setText(dados_.bairro);
    txtComplemento->setText(dados_.complemento);
    txtCep->setText(dados_.cep);
    lcEstado->blockSignals(true);
    lcEstado->setCurrentIndex(dados_.codigoUf ? lcEstado->findData(dados_.codigoUf) : -1);
    lcEstado->blockSignals(false);
    txtNomeCidade->setText(dados_.nomeCidade);
    txtTelefone->setText(dados_.telefone);
    cbRegime->setCurrentIndex(dados_.regime == "Simples Nacional" ? 1 : 0);
    chkMostrarLogotipo->setChecked(dados_.mostrarLogotipo);
    mostraLogotipo(dados_.caminhoLogotipo);
}

void TfrmCadastroEmitente::pessoaMudou()
{
    const bool juridica = rbJuridica->isChecked();
    lblDocumento->setText(juridica ? "CNPJ" : "CPF");
    lblIeRg->setText(juridica ? "IE" : "RG");
}

void TfrmCadastroEmitente::mostraLogotipo(const QString& caminho)
{
    QPixmap p;
    if (!caminho.isEmpty())
        p.load(caminho);
    imgLogotipo->setPixmap(p.isNull() ? QPixmap() : p.scaled(imgLogotipo->size(), Qt::KeepAspectRatio,
                                                               Qt::SmoothTransformation));
}

bool TfrmCadastroEmitente::escolheLogotipo(const QString& arquivo)
{
    QImageReader leitor(arquivo);
    const QImage imagem = leitor.read();
    if (imagem.isNull()) {
        dialogs_.info(QString("O arquivo %1 não é uma imagem").arg(QFileInfo(arquivo).fileName()));
        return false;
    }
    QDir pasta(Paths::inHome("Logotipo"));
    pasta.mkpath(".");
    const QString destino = pasta.filePath(QFileInfo(arquivo).fileName());
    if (!imagem.save(destino, leitor.format().toUpper().constData())) {
        dialogs_.error(QString("Não foi possível gravar o logotipo em %1").arg(destino));
        return false;
    }
    novoLogotipo_ = destino;
    mostraLogotipo(destino);
    return true;
}

void TfrmCadastroEmitente::btnGravarClick()
{
    if (!btnGravar->isEnabled())
        return;
    Emitente::Dados d = dados_;
    d.pessoa = rbJuridica->isChecked() ? "J" : "F";
    d.nome = txtNome->text();
    d.documento = txtDocumento->text();
    d.ieRg = txtIeRg->text();
    d.endereco = txtEndereco->text();
    d.numero = txtNumero->text();
    d.bairro = txtBairro->text();
    d.complemento = txtComplemento->text();
    d.cep = txtCep->text();
    d.codigoUf = lcEstado->currentData().toInt();
    d.siglaUf = lcEstado->currentText();
    d.nomeCidade = txtNomeCidade->text();
    d.telefone = txtTelefone->text();
    d.regime = cbRegime->currentText();
    d.mostrarLogotipo = chkMostrarLogotipo->isChecked();
    // A refused document is painted red and focused; accepted, it is black again.
    const bool documentoRecusado = Emitente::erroDocumento(d).has_value();
    QPalette pal = txtDocumento->palette();
    pal.setColor(QPalette::Text, documentoRecusado ? Qt::red : Qt::black);
    txtDocumento->setPalette(pal);
    bool gravado = false;
    if (!Guarda::executa(dialogs_, [&] { gravado = Emitente::Gravar(db_, dialogs_, d, novoLogotipo_); }))
        return;
    if (!gravado) {
        if (documentoRecusado)
            txtDocumento->setFocus();
        else if (d.nome.trimmed().isEmpty())
            txtNome->setFocus();
        return;
    }
    dados_ = d;
    txtDocumento->setText(d.documento);
    txtIeRg->setText(d.ieRg);
    chkMostrarLogotipo->setChecked(d.mostrarLogotipo);
    if (atualizaTela_)
        Guarda::executa(dialogs_, atualizaTela_);
}

void TfrmCadastroEmitente::btnRemoverLogotipoClick()
{
    if (!Guarda::executa(dialogs_, [this] { Emitente::RemoveLogotipo(db_, dialogs_); }))
        return;
    dados_.caminhoLogotipo.clear();
    dados_.mostrarLogotipo = false;
    novoLogotipo_.clear();
    chkMostrarLogotipo->setChecked(false);
    mostraLogotipo(QString());
    if (atualizaTela_)
        Guarda::executa(dialogs_, atualizaTela_);
}

void TfrmCadastroEmitente::btnCidadeClick()
{
    TfrmBuscaCidade busca(db_, lcEstado->currentText(), this);
    busca.setDialogs(dialogs_);
    if (busca.exec() == QDialog::Accepted && !busca.cidadeEscolhida().isEmpty())
        txtNomeCidade->setText(busca.cidadeEscolhida());
}

void TfrmCadastroEmitente::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F6) {
        btnCidadeClick();
        return;
    }
    QDialog::keyPressEvent(e);
}
