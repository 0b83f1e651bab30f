/*
 * Edits the SAT equipment settings and the coupon's printing settings on two pages that share one
 * stored row. Each time the dialog is shown, showEvent goes back to the first page and carrega
 * fills both pages from a fiscal::ajustes::Sat. Either "SALVAR" goes through salva, which stores
 * what campos gathers from both pages and reloads on success; the buttons differ in the exigeSat
 * flag they pass. The constructor builds the widgets but reads nothing, so the fields hold no
 * stored values until the first show.
 */
#include "fiscal/screens/TFrmConfigSAT.h"

#include "common/Dialogs.h"
#include "common/screens/Campos.h"
#include "common/screens/Guarda.h"
#include "fiscal/screens/Apoio.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

TFrmConfigSAT::TFrmConfigSAT(Database& db, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs)
{
    setObjectName("FrmConfigSAT");
    setWindowTitle("Configuração SAT");
    namespace c = fiscal::ajustes::campo;
    paginas_ = new QTabWidget(this);
    paginas_->setObjectName("pgcSAT");

    // Page "SAT".
    auto* sat = new QWidget(paginas_);
    cbFabricante = new QComboBox(sat);
    cbFabricante->setObjectName("cbFabricante");
    for (const char* f : fiscal::ajustes::Fabricantes)
        cbFabricante->addItem(QString::fromUtf8(f));
    txtDll = Campos::texto(sat, "txtDll", 255);
    btnProcurar = new QPushButton("PROCURAR", sat);
    btnProcurar->setObjectName("btnProcurar");
    // Auto-default, which QDialog gives its push buttons, would let Enter in a text field open the
    // file picker or save. The two "SALVAR" buttons turn it off for the same reason.
    btnProcurar->setAutoDefault(false);
    txtAtivacao = Campos::texto(sat, "txtAtivacao");
    mascara(txtAtivacao);
    txtAssinatura = Campos::texto(sat, "txtAssinatura");
    cbVersao = new QComboBox(sat);
    cbVersao->setObjectName("cbVersao");
    cbVersao->addItems({"0.07", "0.08"});
    btnSalvarSat = new QPushButton("SALVAR", sat);
    btnSalvarSat->setObjectName("btnSalvarSat");
    btnSalvarSat->setAutoDefault(false);
    auto* dll = new QHBoxLayout;
    dll->addWidget(txtDll, 1);
    dll->addWidget(btnProcurar);
    auto* fs = new QFormLayout;
    // The same constants label the rows and key porCampo_, so a changed caption stays matched in
    // both places. "VERSÃO" is a plain literal and has no entry in that map.
    fs->addRow(c::Fabricante, cbFabricante);
    fs->addRow(c::Dll, dll);
    fs->addRow(c::Ativacao, txtAtivacao);
    fs->addRow(c::Vinculacao, txtAssinatura);
    fs->addRow("VERSÃO", cbVersao);
    auto* ls = new QVBoxLayout(sat);
    ls->addLayout(fs);
    ls->addStretch();
    auto* bs = new QHBoxLayout;
    bs->addStretch();
    bs->addWidget(btnSalvarSat);
    ls->addLayout(bs);
    paginas_->addTab(sat, "SAT");

    // Page "CUPOM".
    auto* cupom = new QWidget(paginas_);
    txtMargemDireita = Campos::texto(cupom, "txtMargemDireita");
    txtMargemEsquerda = Campos::texto(cupom, "txtMargemEsquerda");
    txtLargura = Campos::texto(cupom, "txtLarguraBobina");
    memoMensagem = new QPlainTextEdit(cupom);
    memoMensagem->setObjectName("memoMensagemCupom");
    // Tab leaves the memo instead of entering a tab character in the coupon's message.
    memoMensagem->setTabChangesFocus(true);
    rbSelecionarImpressora = radio(cupom, "rbSelecionarImpressora", fiscal::SelecionarImpressora);
    rbImprimirDireto = radio(cupom, "rbImprimirDireto", fiscal::ImprimirDireto);
    auto* impressao = grupoRadio(cupom, "Forma de Impressão", rbSelecionarImpressora, rbImprimirDireto, true);
    impressao->setObjectName("rgFormaImpressao");
    btnSalvarCupom = new QPushButton("SALVAR", cupom);
    btnSalvarCupom->setObjectName("btnSalvarCupom");
    btnSalvarCupom->setAutoDefault(false);
    auto* fc = new QFormLayout;
    fc->addRow(c::MargemDireita, txtMargemDireita);
    fc->addRow(c::MargemEsquerda, txtMargemEsquerda);
    fc->addRow(c::LarguraBobina, txtLargura);
    fc->addRow(c::MensagemCupom, memoMensagem);
    auto* lc = new QVBoxLayout(cupom);
    lc->addLayout(fc);
    lc->addWidget(impressao);
    auto* bc = new QHBoxLayout;
    bc->addStretch();
    bc->addWidget(btnSalvarCupom);
    lc->addLayout(bc);
    paginas_->addTab(cupom, "CUPOM");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(paginas_);
    resize(560, 400);

    porCampo_ = {{c::Fabricante, cbFabricante},         {c::Dll, txtDll},
                 {c::Ativacao, txtAtivacao},            {c::Vinculacao, txtAssinatura},
                 {c::MargemDireita, txtMargemDireita},  {c::MargemEsquerda, txtMargemEsquerda},
                 {c::LarguraBobina, txtLargura},        {c::MensagemCupom, memoMensagem}};

    connect(btnSalvarSat, &QPushButton::clicked, this, &TFrmConfigSAT::btnSalvarSatClick);
    connect(btnSalvarCupom, &QPushButton::clicked, this, &TFrmConfigSAT::btnSalvarCupomClick);
    connect(btnProcurar, &QPushButton::clicked, this, [this] {
        // A cancelled picker returns an empty string, and the path already in the field is then
        // kept.
        const QString arquivo = QFileDialog::getOpenFileName(this, "DLL do fabricante", QDir::homePath(),
                                                             "Bibliotecas (*.so *.so.* *.dll);;Todos os arquivos (*)");
        if (!arquivo.isEmpty())
            escolheDll(arquivo);
    });
    Campos::enterAvanca(this);
}

void TFrmConfigSAT::showEvent(QShowEvent* e)
{
    // An instance that is kept and shown again starts afresh: text left unsaved from the last time
    // is replaced by the stored values.
    QDialog::showEvent(e);
    paginas_->setCurrentIndex(0);
    carrega();
}

void TFrmConfigSAT::carrega()
{
    fiscal::ajustes::Sat s;
    const bool lido = Guarda::executa(dialogs_, [&] { s = fiscal::ajustes::carregaSat(db_); });
    // Both pages write the same row, so a failed read disables both buttons: s then has its
    // defaults, and saving them would replace what is stored. The next read that works enables
    // them again.
    btnSalvarSat->setEnabled(lido);
    btnSalvarCupom->setEnabled(lido);
    // A maker stored by an older version that is not in the list still shows.
    if (!s.fabricante.isEmpty() && cbFabricante->findText(s.fabricante) < 0)
        cbFabricante->addItem(s.fabricante);
    // With n makers listed, an unlisted one has just been appended at index n, and findText
    // returns n. It stays in the list while the dialog lives, and the search above keeps the next
    // carrega from adding it twice. An empty maker gives -1, which selects nothing, so campos
    // reads back an empty text and not the first maker of the list.
    cbFabricante->setCurrentIndex(s.fabricante.isEmpty() ? -1 : cbFabricante->findText(s.fabricante));
    txtDll->setText(s.dll);
    txtAtivacao->setText(s.ativacao);
    txtAssinatura->setText(s.assinatura);
    cbVersao->setCurrentIndex(cbVersao->findText(s.versao));
    txtMargemDireita->setText(s.margemDireita);
    txtMargemEsquerda->setText(s.margemEsquerda);
    txtLargura->setText(s.largura);
    memoMensagem->setPlainText(s.mensagem);
    marca(rbSelecionarImpressora, rbImprimirDireto, s.formaImpressao);
}

fiscal::ajustes::Sat TFrmConfigSAT::campos() const
{
    // Reads both pages whichever button was pressed, because the row is stored whole: a Sat filled
    // from one page would carry defaults for the other page's columns.
    fiscal::ajustes::Sat s;
    s.fabricante = cbFabricante->currentText();
    s.dll = txtDll->text();
    s.ativacao = txtAtivacao->text();
    s.assinatura = txtAssinatura->text();
    s.versao = cbVersao->currentText();
    s.margemDireita = txtMargemDireita->text();
    s.margemEsquerda = txtMargemEsquerda->text();
    s.largura = txtLargura->text();
    s.mensagem = memoMensagem->toPlainText();
    s.formaImpressao = escolhido(rbSelecionarImpressora, rbImprimirDireto);
    return s;
}

void TFrmConfigSAT::salva(bool exigeSat)
{
    // Edits pending on the other page are stored too, since campos takes them all. After a refusal
    // there is no reload and the typed values stay for correction.
    if (gravaComAviso(dialogs_, [&] { return fiscal::ajustes::gravaSat(db_, campos(), exigeSat); },
                      "Configuração gravada", porCampo_))
        carrega();
}

void TFrmConfigSAT::btnSalvarSatClick()
{
    salva(true);
}

void TFrmConfigSAT::btnSalvarCupomClick()
{
    // Passing false lets the coupon's settings be stored while the equipment's fields on the other
    // page are still empty.
    salva(false);
}

void TFrmConfigSAT::escolheDll(const QString& arquivo)
{
    // Changes the field alone; the path reaches the database with the next "SALVAR". Being apart
    // from the picker, this step can also be called with a path directly.
    txtDll->setText(arquivo);
}
