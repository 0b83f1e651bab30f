/*
 * Lets the user enter, test and save the database connection. The constructor fills the fields
 * from the current settings, valores() turns the fields back into a DbSettings, and the test and
 * the save both take their values from it. btnGravar's enabled state is the link between them: a
 * successful test turns it on, and an edit or a new test turns it off. The dialog is accepted only
 * after Conexao::Grava has returned.
 */
#include "shell/screens/TFrmConexao.h"

#include "common/Paths.h"
#include "shell/Conexao.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TFrmConexao::TFrmConexao(const DbSettings& atual, const QString& arquivo, const QString& motivo, QWidget* parent)
    : QDialog(parent), base_(atual), arquivo_(arquivo)
{
    setObjectName("FrmConexao");
    setWindowTitle("Conexão com o banco de dados");
    auto* raiz = new QVBoxLayout(this);
    auto* lblMotivo = new QLabel(motivo, this);
    lblMotivo->setObjectName("lblMotivo");
    lblMotivo->setWordWrap(true);
    raiz->addWidget(lblMotivo);

    auto* form = new QFormLayout;
    // When the current settings use a local socket, the host is left blank and the placeholder
    // shows, because valores() drops the socket and a network address has to be typed.
    txtServidor = new QLineEdit(atual.socket.isEmpty() ? atual.host : QString(), this);
    txtServidor->setObjectName("txtServidor");
    txtServidor->setPlaceholderText("endereço do servidor da loja, ex.: 192.168.0.10");
    txtPorta = new QSpinBox(this);
    txtPorta->setObjectName("txtPorta");
    txtPorta->setRange(1, 65535);
    txtPorta->setValue(atual.port);
    // root is not offered as the user name; "balcora" is shown in its place. Other names appear
    // unchanged.
    txtUsuario = new QLineEdit(atual.user == QLatin1String("root") ? QStringLiteral("balcora") : atual.user, this);
    txtUsuario->setObjectName("txtUsuario");
    // Starts empty even when the current settings hold a password, so it has to be typed again
    // before the test.
    txtSenha = new QLineEdit(this);
    txtSenha->setObjectName("txtSenha");
    txtSenha->setEchoMode(QLineEdit::Password);
    form->addRow("Servidor:", txtServidor);
    form->addRow("Porta:", txtPorta);
    form->addRow("Usuário:", txtUsuario);
    form->addRow("Senha:", txtSenha);
    raiz->addLayout(form);

    lblMensagem = new QLabel(this);
    lblMensagem->setObjectName("lblMensagem");
    lblMensagem->setWordWrap(true);
    lblMensagem->setMinimumHeight(48);
    raiz->addWidget(lblMensagem);

    auto* botoes = new QHBoxLayout;
    btnTestar = new QPushButton("Testar conexão", this);
    btnTestar->setObjectName("btnTestar");
    btnGravar = new QPushButton("Gravar", this);
    btnGravar->setObjectName("btnGravar");
    btnGravar->setEnabled(false);
    btnCancelar = new QPushButton("Cancelar", this);
    btnCancelar->setObjectName("btnCancelar");
    botoes->addWidget(btnTestar);
    botoes->addStretch();
    botoes->addWidget(btnGravar);
    botoes->addWidget(btnCancelar);
    raiz->addLayout(botoes);
    btnTestar->setDefault(true);

    connect(btnTestar, &QPushButton::clicked, this, &TFrmConexao::btnTestarClick);
    connect(btnGravar, &QPushButton::clicked, this, &TFrmConexao::btnGravarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited fires for the user's typing but not for setText(). The signals are connected
    // after the fields got their first values, so filling the form does not count as a change.
    for (QLineEdit* e : {txtServidor, txtUsuario, txtSenha})
        connect(e, &QLineEdit::textEdited, this, &TFrmConexao::alterado);
    connect(txtPorta, &QSpinBox::valueChanged, this, &TFrmConexao::alterado);
    setMinimumWidth(460);
}

// Starts from a copy of the settings given to the constructor, so fields of DbSettings that have
// no input here keep their values. Host and user are trimmed; the password is taken exactly as
// typed, as a space may belong to it.
DbSettings TFrmConexao::valores() const
{
    DbSettings s = base_;
    s.host = txtServidor->text().trimmed();
    s.port = txtPorta->value();
    s.socket.clear();  // the tills reach the server over the network
    s.user = txtUsuario->text().trimmed();
    s.password = txtSenha->text();
    return s;
}

void TFrmConexao::alterado()
{
    // Only what was tested is saved.
    btnGravar->setEnabled(false);
    lblMensagem->clear();
}

void TFrmConexao::btnTestarClick()
{
    // Turned off first, so that incomplete input or a failed test cannot leave the button enabled
    // from an earlier success.
    btnGravar->setEnabled(false);
    const DbSettings s = valores();
    if (s.host.isEmpty() || s.user.isEmpty()) {
        lblMensagem->setText("Informe o servidor e o usuário.");
        return;
    }
    lblMensagem->setText("Testando a conexão...");
    // Testa runs inside this click handler, so the event loop cannot paint the new text until it
    // returns; repaint() draws it at once.
    lblMensagem->repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Conexao::Teste t = Conexao::Testa(s);
    QApplication::restoreOverrideCursor();
    lblMensagem->setText(t.mensagem);
    btnGravar->setEnabled(t.ok);
    if (t.ok)
        btnGravar->setFocus();
}

void TFrmConexao::btnGravarClick()
{
    // The method is public and can be called without a click, so the rule about tested values is
    // checked here too.
    if (!btnGravar->isEnabled())
        return;
    Paths::ensureHome();
    // Reading the fields again is equivalent to using the tested values, since an edit in between
    // would have disabled the button. If Grava throws, accept() is not reached and the dialog
    // stays open.
    Conexao::Grava(valores(), arquivo_);
    accept();
}
