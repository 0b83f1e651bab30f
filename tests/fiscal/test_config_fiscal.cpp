#include "common/Clock.h"
#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "db/Upgrade.h"
#include "fiscal/CertificadosTeste.h"
#include "fiscal/config/Ajustes.h"
#include "fiscal/config/Configuracao.h"
#include "fiscal/config/EscolhaCertificado.h"
#include "fiscal/screens/TFrmCertificado.h"
#include "fiscal/screens/TFrmConfigNFCe.h"
#include "fiscal/screens/TFrmConfigNFe.h"
#include "fiscal/screens/TFrmConfigSAT.h"
#include "fiscal/screens/TFrmConfigXML.h"
#include "fiscal/screens/TelasConfiguracao.h"
#include "fiscal/screens/TfrmSelecionaCertificado.h"
#include "support/Janelas.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using fiscal::Modelo;

const QString kToken = "ABCDEF0123456789abcdef0123456789ABCD";  // 36 letters and digits

class ConfigFiscal : public SharedDbTest {
protected:
    void SetUp() override
    {
        db = shared().connect();
        for (const char* t : {"tab_config_nfe", "tab_config_nfce", "tab_config_sat", "tab_certificado", "tab_emitente"})
            db->exec(QString("DELETE FROM %1").arg(t));
        db->exec("INSERT INTO tab_emitente (nome, cnpj_cpf, nome_uf, codigo_uf, caminhologotipo) "
                 "VALUES ('MERCEARIA BOA VISTA LTDA', '12.345.678/0001-95', 'SP', 35, '/logo/mercearia.png')");
    }

    template <typename T>
    static T* campo(QWidget& tela, const char* nome)
    {
        T* w = tela.findChild<T*>(nome);
        EXPECT_NE(w, nullptr) << nome;
        return w;
    }
    static void digita(QWidget& tela, const char* nome, const QString& texto)
    {
        QLineEdit* e = campo<QLineEdit>(tela, nome);
        e->clear();
        QTest::keyClicks(e, texto);
    }
    static void clica(QWidget& tela, const char* nome) { campo<QPushButton>(tela, nome)->click(); }

    QString linha(const char* tabela, const char* coluna)
    {
        return db->scalar(QString("SELECT %1 FROM %2").arg(coluna, tabela)).toString();
    }

    // Every stored row of the configuration tables and both ini files, as text.
    QString estado()
    {
        QStringList out;
        for (const char* t : {"tab_config_nfe", "tab_config_nfce", "tab_config_sat", "tab_certificado"}) {
            QSqlQuery q = db->exec(QString("SELECT * FROM %1").arg(t));
            while (q.next())
                for (int i = 0; i < q.record().count(); ++i)
                    out << q.value(i).toString();
            out << "|";
        }
        for (const QString& f : {home.file("contador.ini"), home.file("ConfigXML.ini")}) {
            QFile arquivo(f);
            out << (arquivo.open(QIODevice::ReadOnly) ? QString::fromUtf8(arquivo.readAll()) : "(ausente)");
        }
        return out.join('\n');
    }

    // The test certificates in the installation's certificates folder: the issuer's (password
    // "1234") and another company's ("abcd").
    void instalaCertificados()
    {
        const auto& a = CertificadosTeste::arquivos();
        certificados::importa(a.pfx, CertificadosTeste::SENHA, certificados::pasta());
        certificados::importa(a.pfxSujeito, "abcd", certificados::pasta());
    }
    static certificados::Info info(const QString& pfx, const QString& senha)
    {
        return certificados::Certificado::abre(pfx, senha).info();
    }

    TempHome home;
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    SystemClock relogio;
};

}  // namespace

TEST_F(ConfigFiscal, NFeFormStoresTheAccountantsDigitsAndKeepsTheMemoAcrossSaveAndReopen)
{
    {
        TFrmConfigNFe tela(*db, dialogs);
        EXPECT_EQ(tela.windowTitle(), "Configurações da NFE");
        // An empty table: a new row, nothing chosen yet.
        EXPECT_FALSE(campo<QRadioButton>(tela, "rbHomologacao")->isChecked());
        EXPECT_FALSE(campo<QRadioButton>(tela, "rbProducao")->isChecked());
        EXPECT_EQ(campo<QRadioButton>(tela, "rbProducao")->text(), "PRODUÇÃO");
        EXPECT_EQ(campo<QRadioButton>(tela, "rbSelecionarImpressora")->text(), "Selecionar impressora após emitir");
        EXPECT_EQ(tela.findChild<QLineEdit*>("txtLargura"), nullptr);
        digita(tela, "txtNumeroHomologacao", "15");
        digita(tela, "txtSerieHomologacao", "2");
        digita(tela, "txtNumeroProducao", "999999999");
        digita(tela, "txtSerieProducao", "999");
        campo<QRadioButton>(tela, "rbProducao")->setChecked(true);
        campo<QRadioButton>(tela, "rbImprimirDireto")->setChecked(true);
        digita(tela, "txtCnpjContador", "11.222.333/0001-81");
        campo<QPlainTextEdit>(tela, "memoDadosAdicionais")->setPlainText("Documento emitido por ME ou EPP");
        clica(tela, "btnSalvar");
        EXPECT_EQ(dialogs.messageTexts().last(), "Configurações salvas com sucesso !");
    }
    EXPECT_EQ(IniFile(home.file("contador.ini")).readString("contador", "cnpj"), "11222333000181");
    EXPECT_EQ(linha("tab_config_nfe", "ambiente"), "PRODUÇÃO");
    EXPECT_EQ(linha("tab_config_nfe", "numero_producao"), "999999999");
    EXPECT_EQ(linha("tab_config_nfe", "serie_producao"), "999");
    EXPECT_EQ(linha("tab_config_nfe", "forma_impressao"), "Imprimir direto na impressora");
    EXPECT_EQ(linha("tab_config_nfe", "dados_adicionais"), "Documento emitido por ME ou EPP");

    // Reopened, the memo shows what is stored, and a save without retyping it keeps it.
    TFrmConfigNFe tela(*db, dialogs);
    EXPECT_EQ(campo<QPlainTextEdit>(tela, "memoDadosAdicionais")->toPlainText(), "Documento emitido por ME ou EPP");
    EXPECT_EQ(campo<QLineEdit>(tela, "txtCnpjContador")->text(), "11222333000181");
    EXPECT_TRUE(campo<QRadioButton>(tela, "rbProducao")->isChecked());
    digita(tela, "txtNumeroHomologacao", "16");
    clica(tela, "btnSalvar");
    EXPECT_EQ(linha("tab_config_nfe", "dados_adicionais"), "Documento emitido por ME ou EPP");
    EXPECT_EQ(linha("tab_config_nfe", "numero_homologacao"), "16");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_config_nfe").toInt(), 1);

    // "Cancelar" puts back what is stored.
    digita(tela, "txtNumeroHomologacao", "77");
    campo<QPlainTextEdit>(tela, "memoDadosAdicionais")->setPlainText("rascunho");
    clica(tela, "btnCancelar");
    EXPECT_EQ(campo<QLineEdit>(tela, "txtNumeroHomologacao")->text(), "16");
    EXPECT_EQ(campo<QPlainTextEdit>(tela, "memoDadosAdicionais")->toPlainText(), "Documento emitido por ME ou EPP");

    // A CPF typed with its punctuation is kept as its 11 digits; an emptied field clears the file.
    digita(tela, "txtCnpjContador", "529.982.247-25");
    clica(tela, "btnSalvar");
    EXPECT_EQ(IniFile(home.file("contador.ini")).readString("contador", "cnpj"), "52998224725");
    digita(tela, "txtCnpjContador", "");
    clica(tela, "btnSalvar");
    EXPECT_EQ(IniFile(home.file("contador.ini")).readString("contador", "cnpj"), "");
}

TEST_F(ConfigFiscal, NFCeFormShowsWidth280ForZeroAndKeepsTheTokenSealedAndMasked)
{
    db->exec("INSERT INTO tab_config_nfce (ambiente, numero_homologacao, serie_homologacao, largura_danfe, "
             "mensagem_danfe) VALUES ('HOMOLOGAÇÃO', 41, 1, 0, 'Volte sempre')");
    {
        TFrmConfigNFCe tela(*db, dialogs);
        EXPECT_EQ(tela.windowTitle(), "Configurações da NFC-e");
        EXPECT_EQ(campo<QLineEdit>(tela, "txtLargura")->text(), "280");
        EXPECT_EQ(campo<QPlainTextEdit>(tela, "memoMensagemDanfe")->toPlainText(), "Volte sempre");
        EXPECT_TRUE(campo<QRadioButton>(tela, "rbHomologacao")->isChecked());
        digita(tela, "txtIdCsc", "000001");
        digita(tela, "txtTokenCsc", kToken);
        EXPECT_EQ(campo<QLineEdit>(tela, "txtTokenCsc")->echoMode(), QLineEdit::Password);
        clica(tela, "btnSalvar");
        EXPECT_EQ(dialogs.messageTexts().last(), "Configurações salvas com sucesso !");
    }
    EXPECT_EQ(linha("tab_config_nfce", "largura_danfe"), "280");
    EXPECT_EQ(linha("tab_config_nfce", "mensagem_danfe"), "Volte sempre");
    const QString selado = linha("tab_config_nfce", "token_csc");
    EXPECT_TRUE(selado.startsWith("enc:")) << selado.toStdString();
    EXPECT_FALSE(selado.contains(kToken));
    EXPECT_EQ(Secrets::open(selado), kToken);

    TFrmConfigNFCe tela(*db, dialogs);
    QLineEdit* token = campo<QLineEdit>(tela, "txtTokenCsc");
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    EXPECT_NE(token->displayText(), kToken);
    EXPECT_FALSE(token->displayText().contains("ABCDEF"));
    EXPECT_EQ(campo<QLineEdit>(tela, "txtIdCsc")->text(), "1");
    for (const auto& m : dialogs.messages)
        EXPECT_FALSE(m.text.contains(kToken));
}

TEST_F(ConfigFiscal, SettingsAreReadFreshForEachOperation)
{
    IniFile(home.file("contador.ini")).writeString("contador", "cnpj", "11.222.333/0001-81");
    fiscal::ajustes::Documento d;
    d.ambiente = fiscal::Homologacao;
    d.numeroHomologacao = "41";
    d.serieHomologacao = "2";
    d.numeroProducao = "900";
    d.serieProducao = "1";
    d.largura = "0300";
    d.idCsc = " 000002 ";
    d.tokenCsc = kToken;
    d.formaImpressao = fiscal::SelecionarImpressora;
    d.mensagem = "Obrigado";
    d.cnpjContador = "11.222.333/0001-81";
    IniFile contador(home.file("contador.ini"));
    ASSERT_EQ(fiscal::ajustes::gravaDocumento(*db, Modelo::NFCe, d, contador), std::nullopt);

    fiscal::Configuracao c = fiscal::le(*db, Modelo::NFCe);
    EXPECT_EQ(c.tpAmb, 2);
    EXPECT_EQ(c.numero, 41);
    EXPECT_EQ(c.serie, 2);
    EXPECT_EQ(c.tpEmis, 1);
    EXPECT_EQ(c.idCsc, "2");
    EXPECT_EQ(c.csc, kToken);
    EXPECT_EQ(c.larguraDanfe, 300);
    EXPECT_EQ(c.mensagem, "Obrigado");
    EXPECT_TRUE(c.selecionarImpressora);
    EXPECT_EQ(c.logotipo, "/logo/mercearia.png");
    EXPECT_EQ(c.cnpjEmitente, "12345678000195");
    EXPECT_EQ(c.uf, "SP");
    EXPECT_EQ(c.codigoUf, 35);
    EXPECT_EQ(c.cnpjContador, "11222333000181");
    EXPECT_EQ(c.pastaSchemas, home.file("schemas"));
    EXPECT_EQ(c.pastaSalvar, home.file("NFCe"));

    // A change of the row applies to the next read: production takes its own number and series.
    db->exec("UPDATE tab_config_nfce SET ambiente = 'PRODUÇÃO'");
    c = fiscal::le(*db, Modelo::NFCe);
    EXPECT_EQ(c.tpAmb, 1);
    EXPECT_EQ(c.numero, 900);
    EXPECT_EQ(c.serie, 1);
    // Anything else than "PRODUÇÃO" is homologation, an empty table too; NF-e has no CSC.
    db->exec("UPDATE tab_config_nfce SET ambiente = 'Producao'");
    EXPECT_EQ(fiscal::le(*db, Modelo::NFCe).tpAmb, 2);
    const fiscal::Configuracao nfe = fiscal::le(*db, Modelo::NFe);
    EXPECT_EQ(nfe.tpAmb, 2);
    EXPECT_EQ(nfe.numero, 0);
    EXPECT_EQ(nfe.csc, "");
    EXPECT_EQ(nfe.larguraDanfe, 0);
    EXPECT_EQ(nfe.pastaSalvar, home.file("NFe"));
    EXPECT_THROW(nfe.certificado(), BalcoraError);  // none chosen yet
}

TEST_F(ConfigFiscal, AuthorisedFilesGoByYearAndMonthNamedByKeyAndNothingElseBecomesAName)
{
    const fiscal::Configuracao c = fiscal::le(*db, Modelo::NFCe);
    const QString chave = "35261212345678000195650010000000411000000410";
    const QDate data(2026, 3, 5);
    EXPECT_EQ(fiscal::caminhoArquivo(c, fiscal::Arquivo::Documento, chave, data),
              home.file("NFCe/2026/03/" + chave + "-nfe.xml"));
    EXPECT_EQ(fiscal::caminhoArquivo(c, fiscal::Arquivo::Evento, "110111" + chave + "01", data),
              home.file("NFCe/2026/03/110111" + chave + "01-procEventoNFe.xml"));
    // cUF, year, CNPJ, model, series, first and last number.
    const QString id = "3526" "12345678000195" "65" "001" "000000041" "000000045";
    EXPECT_EQ(fiscal::caminhoArquivo(c, fiscal::Arquivo::Inutilizacao, id, data),
              home.file("NFCe/2026/03/" + id + "-procInutNFe.xml"));
    const QString salvo = fiscal::salvaArquivo(c, fiscal::Arquivo::Documento, chave, data, "<nfeProc/>");
    QFile f(salvo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "<nfeProc/>");

    for (const QString& ruim : {QString("../../" + chave.left(38)), chave.left(43), chave + "0", QString(chave).replace(0, 1, "/")})
        EXPECT_THROW(fiscal::caminhoArquivo(c, fiscal::Arquivo::Documento, ruim, data), BalcoraError) << ruim.toStdString();
    EXPECT_THROW(fiscal::caminhoArquivo(c, fiscal::Arquivo::Evento, chave, data), BalcoraError);
    EXPECT_THROW(fiscal::caminhoArquivo(c, fiscal::Arquivo::Documento, chave, QDate()), BalcoraError);
}

TEST_F(ConfigFiscal, BadValuesAreRefusedNamingTheFieldAndNothingIsWritten)
{
    // A stored configuration to keep.
    {
        TFrmConfigNFe nfe(*db, dialogs);
        digita(nfe, "txtNumeroHomologacao", "10");
        digita(nfe, "txtCnpjContador", "11222333000181");
        clica(nfe, "btnSalvar");
        TFrmConfigNFCe nfce(*db, dialogs);
        digita(nfce, "txtIdCsc", "1");
        digita(nfce, "txtTokenCsc", kToken);
        clica(nfce, "btnSalvar");
        TFrmConfigSAT sat(*db, dialogs);
        sat.show();
        clica(sat, "btnSalvarCupom");
        TFrmConfigXML xml(dialogs);
        digita(xml, "txtEmailContador", "contador@escritorio.com.br");
        clica(xml, "btnGravar");
        ASSERT_EQ(dialogs.messageTexts(), (QStringList{"Configurações salvas com sucesso !", "Configurações salvas com sucesso !",
                                                       "Configuração gravada", "Configuração gravada com sucesso!"}));
    }
    const QString antes = estado();

    enum Tela { NFe, NFCe, SAT, XML };
    struct Caso {
        Tela tela;
        const char* widget;
        QString valor;
        const char* campoNaMensagem;
    };
    const Caso casos[] = {
        {NFe, "txtNumeroHomologacao", "12a", "Homologação - Número"},
        {NFe, "txtNumeroHomologacao", "1.5", "Homologação - Número"},
        {NFe, "txtSerieHomologacao", "1000", "Homologação - Série"},
        {NFe, "txtNumeroProducao", "1000000000", "Produção - Número"},
        {NFe, "txtSerieProducao", "-1", "Produção - Série"},
        {NFe, "txtCnpjContador", "11.222.333/0001-82", "CNPJ ou CPF do contador autorizado"},
        {NFe, "txtCnpjContador", "1122233300018", "CNPJ ou CPF do contador autorizado"},
        {NFCe, "txtCnpjContador", "529.982.247-24", "CNPJ ou CPF do contador autorizado"},
        {NFCe, "txtCnpjContador", "111.111.111-11", "CNPJ ou CPF do contador autorizado"},
        {NFCe, "txtLargura", "0", "Largura"},
        {NFCe, "txtLargura", "-80", "Largura"},
        {NFCe, "txtLargura", "", "Largura"},
        {NFCe, "txtIdCsc", "12A", "ID CSC"},
        {NFCe, "txtIdCsc", "1234567", "ID CSC"},
        {NFCe, "txtTokenCsc", "ABC-123", "TOKEN CSC"},
        {NFCe, "txtTokenCsc", kToken + "X", "TOKEN CSC"},
        {SAT, "txtMargemDireita", "2cm", "MARGEM DIREITA"},
        {SAT, "txtMargemEsquerda", "-1", "MARGEM ESQUERDA"},
        {SAT, "txtLarguraBobina", "0", "LARGURA DA BOBINA"},
        {XML, "txtEmailContador", "contador@", "Email do Contador"},
        {XML, "txtEmailContador", "conta dor@escritorio.com.br", "Email do Contador"},
        {XML, "txtEmailContador", "contador.escritorio.com.br", "Email do Contador"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::string(k.widget) + " = " + k.valor.toStdString());
        ScriptedDialogs d;
        std::unique_ptr<QDialog> tela;
        const char* salvar = "btnSalvar";
        switch (k.tela) {
        case NFe: tela = std::make_unique<TFrmConfigNFe>(*db, d); break;
        case NFCe: tela = std::make_unique<TFrmConfigNFCe>(*db, d); break;
        case SAT:
            tela = std::make_unique<TFrmConfigSAT>(*db, d);
            tela->show();
            salvar = "btnSalvarCupom";
            break;
        case XML:
            tela = std::make_unique<TFrmConfigXML>(d);
            salvar = "btnGravar";
            break;
        }
        digita(*tela, k.widget, k.valor);
        clica(*tela, salvar);
        ASSERT_EQ(d.messages.size(), 1);
        EXPECT_TRUE(d.messages[0].text.contains(QString("\"%1\"").arg(QString::fromUtf8(k.campoNaMensagem))))
            << d.messages[0].text.toStdString();
        EXPECT_EQ(estado(), antes);
        // The refused field gets the focus, on its page.
        EXPECT_EQ(tela->focusWidget(), tela->findChild<QWidget*>(k.widget));
        if (k.tela == SAT) {
            EXPECT_EQ(static_cast<TFrmConfigSAT*>(tela.get())->paginas()->currentIndex(), 1);
        }
    }

    // The memo beyond its column.
    ScriptedDialogs d;
    TFrmConfigNFe nfe(*db, d);
    campo<QPlainTextEdit>(nfe, "memoDadosAdicionais")->setPlainText(QString(256, 'x'));
    clica(nfe, "btnSalvar");
    ASSERT_EQ(d.messages.size(), 1);
    EXPECT_TRUE(d.messages[0].text.contains("\"Dados Adicionais\"")) << d.messages[0].text.toStdString();
    EXPECT_EQ(estado(), antes);
}

TEST_F(ConfigFiscal, RowAndContadorIniAreWrittenTogetherOrNotAtAll)
{
    // contador.ini cannot be written (a folder stands in its place): the row is not stored either.
    ASSERT_TRUE(QDir(home.path()).mkdir("contador.ini"));
    TFrmConfigNFe tela(*db, dialogs);
    digita(tela, "txtNumeroHomologacao", "10");
    digita(tela, "txtCnpjContador", "11.222.333/0001-81");
    clica(tela, "btnSalvar");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("contador.ini")) << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_config_nfe").toInt(), 0);

    ASSERT_TRUE(QDir(home.path()).rmdir("contador.ini"));
    clica(tela, "btnSalvar");
    EXPECT_EQ(dialogs.messageTexts().last(), "Configurações salvas com sucesso !");
    EXPECT_EQ(linha("tab_config_nfe", "numero_homologacao"), "10");
    EXPECT_EQ(IniFile(home.file("contador.ini")).readString("contador", "cnpj"), "11222333000181");
}

TEST_F(ConfigFiscal, SatSaveRequiresTheFourFieldsAndSealsTheActivationCode)
{
    TFrmConfigSAT tela(*db, dialogs);
    EXPECT_EQ(tela.windowTitle(), "Configuração SAT");
    tela.paginas()->setCurrentIndex(1);
    tela.show();
    // Shown on the "SAT" page with the new row's values.
    EXPECT_EQ(tela.paginas()->currentIndex(), 0);
    EXPECT_EQ(tela.paginas()->tabText(0), "SAT");
    EXPECT_EQ(tela.paginas()->tabText(1), "CUPOM");
    EXPECT_EQ(campo<QComboBox>(tela, "cbVersao")->currentText(), "0.07");
    EXPECT_EQ(campo<QLineEdit>(tela, "txtMargemDireita")->text(), "0");
    EXPECT_EQ(campo<QLineEdit>(tela, "txtMargemEsquerda")->text(), "0");
    EXPECT_TRUE(campo<QRadioButton>(tela, "rbImprimirDireto")->isChecked());
    QComboBox* fabricante = campo<QComboBox>(tela, "cbFabricante");
    EXPECT_EQ(fabricante->count(), 10);
    EXPECT_EQ(fabricante->itemText(4), "CONTROL ID");
    EXPECT_EQ(campo<QLineEdit>(tela, "txtAtivacao")->echoMode(), QLineEdit::Password);

    struct Caso {
        QString fabricante, dll, ativacao, assinatura;
    };
    const QString assinatura(344, 'A');
    for (const Caso& k : {Caso{"", "/opt/sat/libsat.so", "12345678", assinatura},
                          Caso{"ELGIN", "", "12345678", assinatura},
                          Caso{"ELGIN", "/opt/sat/libsat.so", "", assinatura},
                          Caso{"ELGIN", "/opt/sat/libsat.so", "12345678", "  "}}) {
        fabricante->setCurrentIndex(fabricante->findText(k.fabricante));
        campo<QLineEdit>(tela, "txtDll")->setText(k.dll);
        campo<QLineEdit>(tela, "txtAtivacao")->setText(k.ativacao);
        campo<QLineEdit>(tela, "txtAssinatura")->setText(k.assinatura);
        clica(tela, "btnSalvarSat");
        EXPECT_EQ(dialogs.messageTexts().last(), "É obrigatório preencher todos os campos");
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_config_sat").toInt(), 0);
    }
    EXPECT_EQ(tela.focusWidget(), campo<QLineEdit>(tela, "txtAssinatura"));  // the empty one
    fabricante->setCurrentIndex(fabricante->findText("ELGIN"));
    tela.escolheDll("/opt/sat/libsat.so");
    campo<QLineEdit>(tela, "txtAtivacao")->setText("12345678");
    campo<QLineEdit>(tela, "txtAssinatura")->setText(assinatura);
    digita(tela, "txtMargemDireita", "2,5");
    clica(tela, "btnSalvarSat");
    EXPECT_EQ(dialogs.messageTexts().last(), "Configuração gravada");
    EXPECT_EQ(linha("tab_config_sat", "fabricante"), "ELGIN");
    EXPECT_EQ(linha("tab_config_sat", "dll"), "/opt/sat/libsat.so");
    EXPECT_EQ(linha("tab_config_sat", "assinatura"), assinatura);
    EXPECT_EQ(linha("tab_config_sat", "versao"), "0.07");
    EXPECT_EQ(linha("tab_config_sat", "margem_direita"), "2,5");
    EXPECT_EQ(linha("tab_config_sat", "largura_cupom"), "280");
    const QString ativacao = linha("tab_config_sat", "ativacao");
    EXPECT_TRUE(ativacao.startsWith("enc:"));
    EXPECT_EQ(Secrets::open(ativacao), "12345678");

    // The "CUPOM" page's save checks none of the four.
    campo<QLineEdit>(tela, "txtDll")->clear();
    campo<QPlainTextEdit>(tela, "memoMensagemCupom")->setPlainText("Obrigado pela preferência");
    clica(tela, "btnSalvarCupom");
    EXPECT_EQ(dialogs.messageTexts().last(), "Configuração gravada");
    EXPECT_EQ(linha("tab_config_sat", "dll"), "");
    EXPECT_EQ(linha("tab_config_sat", "mensagem_cupom"), "Obrigado pela preferência");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_config_sat").toInt(), 1);
}

TEST_F(ConfigFiscal, CertificateChoiceRefusesWhatDoesNotOpenOrBelongAndStoresNothing)
{
    instalaCertificados();
    const auto& a = CertificadosTeste::arquivos();
    const certificados::Info nosso = info(a.pfx, CertificadosTeste::SENHA);
    const certificados::Info outro = info(a.pfxSujeito, "abcd");
    const QDateTime agora = QDateTime::currentDateTimeUtc();

    struct Caso {
        const char* nome;
        std::optional<certificados::Info> escolhido;
        std::optional<QString> senha;
        QDateTime quando;
        const char* mensagem;  // empty: cancelled, no message
    };
    const Caso casos[] = {
        {"picker cancelled", std::nullopt, QString("1234"), agora, ""},
        {"password cancelled", nosso, std::nullopt, agora, ""},
        {"wrong password", nosso, QString("S3nhaErrada"), agora, "Senha do certificado incorreta"},
        {"another company", outro, QString("abcd"), agora, "não pertence ao emitente 12345678000195"},
        {"expired", nosso, QString("1234"), agora.addYears(2), "está vencido desde"},
        {"not yet valid", nosso, QString("1234"), agora.addYears(-1), "só é válido a partir de"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        ScriptedDialogs d;
        FixedClock relogioCaso(k.quando);
        QList<certificados::Info> oferecidos;
        const fiscal::PerguntasCertificado perguntas{
            [&](const QList<certificados::Info>& lista) {
                oferecidos = lista;
                return k.escolhido;
            },
            [&] { return k.senha; }};
        EXPECT_FALSE(fiscal::escolheCertificado(*db, d, relogioCaso, perguntas).has_value());
        EXPECT_EQ(oferecidos.size(), 2);
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_certificado").toInt(), 0);
        if (QString(k.mensagem).isEmpty()) {
            EXPECT_TRUE(d.messages.isEmpty());
        } else {
            ASSERT_EQ(d.messages.size(), 1);
            EXPECT_TRUE(d.messages[0].text.contains(QString::fromUtf8(k.mensagem))) << d.messages[0].text.toStdString();
            EXPECT_FALSE(d.messages[0].text.contains("S3nhaErrada"));
        }
    }

    // The right one is stored with its password sealed, and from then on used without asking.
    ScriptedDialogs d;
    const fiscal::PerguntasCertificado escolhe{[&](const QList<certificados::Info>&) { return std::optional(nosso); },
                                               [] { return std::optional<QString>("1234"); }};
    const auto c = fiscal::escolheCertificado(*db, d, relogio, escolhe);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->info().cnpj, "12345678000195");
    EXPECT_EQ(linha("tab_certificado", "certificado"), nosso.numeroSerie);
    const QString senha = linha("tab_certificado", "senha_certificado");
    EXPECT_TRUE(senha.startsWith("enc:"));
    EXPECT_EQ(Secrets::open(senha), "1234");
    const fiscal::PerguntasCertificado naoPergunta{[](const QList<certificados::Info>&) {
                                                       ADD_FAILURE() << "the picker opened with a stored certificate";
                                                       return std::optional<certificados::Info>();
                                                   },
                                                   [] {
                                                       ADD_FAILURE() << "the password was asked again";
                                                       return std::optional<QString>();
                                                   }};
    const auto deNovo = fiscal::escolheCertificado(*db, d, relogio, naoPergunta);
    ASSERT_TRUE(deNovo.has_value());
    EXPECT_EQ(deNovo->info().numeroSerie, nosso.numeroSerie);
    EXPECT_EQ(fiscal::le(*db, Modelo::NFCe).certificado().info().numeroSerie, nosso.numeroSerie);
    EXPECT_TRUE(d.messages.isEmpty());

    // The stored one expired since: refused at its use, with the reason.
    FixedClock depois(agora.addYears(2));
    EXPECT_FALSE(fiscal::escolheCertificado(*db, d, depois, naoPergunta).has_value());
    ASSERT_EQ(d.messages.size(), 1);
    EXPECT_TRUE(d.messages[0].text.contains("vencido"));
}

TEST_F(ConfigFiscal, CertificateScreenPicksFromTheFolderAndMasksThePassword)
{
    instalaCertificados();
    const certificados::Info nosso = info(CertificadosTeste::arquivos().pfx, CertificadosTeste::SENHA);
    TFrmCertificado tela(*db, dialogs, relogio);
    EXPECT_EQ(tela.windowTitle(), "Certificado");
    tela.show();
    EXPECT_EQ(tela.grade()->rowCount(), 0);
    QLineEdit* senha = campo<QLineEdit>(tela, "txtSenhaCertificado");
    EXPECT_EQ(senha->echoMode(), QLineEdit::Password);

    // "Gravar" without a password.
    clica(tela, "btnGravar");
    EXPECT_EQ(dialogs.messageTexts().last(), "Informe a senha do certificado");

    // "Trocar Certificado" with no certificate set: the folder's list, then the masked password.
    int linhas = -1;
    QLineEdit::EchoMode eco = QLineEdit::Normal;
    QString tituloSenha;
    quandoAbrir("frmSelecionaCertificado", [&](QWidget* w) {
        auto* picker = static_cast<TfrmSelecionaCertificado*>(w);
        linhas = picker->grade()->rowCount();
        for (int i = 0; i < linhas; ++i)
            if (picker->grade()->item(i, 2)->text() == "12345678000195")
                picker->grade()->selectRow(i);
        quandoAbrir("frmSenhaCertificado", [&](QWidget* s) {
            auto* pergunta = static_cast<QInputDialog*>(s);
            eco = pergunta->textEchoMode();
            tituloSenha = pergunta->windowTitle() + "|" + pergunta->labelText();
            pergunta->setTextValue("1234");
            pergunta->accept();
        });
        picker->findChild<QPushButton*>("btnOK")->click();
    });
    tela.btnTrocarClick();
    EXPECT_EQ(linhas, 2);
    EXPECT_EQ(eco, QLineEdit::Password);
    EXPECT_EQ(tituloSenha, "Senha certificado|Informe a senha do certificado");
    EXPECT_EQ(linha("tab_certificado", "certificado"), nosso.numeroSerie);
    EXPECT_EQ(campo<QLineEdit>(tela, "txtCertificado")->text(), nosso.numeroSerie);
    ASSERT_EQ(tela.grade()->rowCount(), 1);
    EXPECT_EQ(tela.grade()->item(0, 0)->text(), nosso.numeroSerie);
    EXPECT_EQ(tela.grade()->item(0, 1)->text(), "********");
    EXPECT_NE(senha->displayText(), "1234");

    // A wrong password typed and saved: refused, the stored one stays.
    const QString guardada = linha("tab_certificado", "senha_certificado");
    senha->setText("9999");
    clica(tela, "btnGravar");
    EXPECT_TRUE(dialogs.messageTexts().last().contains("Senha do certificado incorreta"));
    EXPECT_EQ(linha("tab_certificado", "senha_certificado"), guardada);

    // With a certificate set, the picker opens empty.
    quandoAbrir("frmSelecionaCertificado", [&](QWidget* w) {
        linhas = static_cast<TfrmSelecionaCertificado*>(w)->grade()->rowCount();
        static_cast<QDialog*>(w)->reject();
    });
    tela.btnTrocarClick();
    EXPECT_EQ(linhas, 0);

    clica(tela, "btnApagarCertificado");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM tab_certificado").toInt(), 0);
    EXPECT_EQ(tela.grade()->rowCount(), 0);
    EXPECT_EQ(campo<QLineEdit>(tela, "txtCertificado")->text(), "");
}

TEST_F(ConfigFiscal, PickerShowsTheFiveColumnsAndImportsOnlyWithTheRightPassword)
{
    TfrmSelecionaCertificado picker(dialogs);
    EXPECT_EQ(picker.windowTitle(), "Selecione o Certificado Digital");
    QTableWidget* g = picker.grade();
    const QStringList titulos{"Num. Série", "Razão Social", "CNPJ", "Validade", "Certificadora"};
    const int larguras[] = {220, 250, 120, 80, 150};
    ASSERT_EQ(g->columnCount(), 5);
    for (int i = 0; i < 4; ++i) {  // the last one stretches to the grid's edge
        EXPECT_EQ(g->horizontalHeaderItem(i)->text(), titulos[i]);
        EXPECT_EQ(g->columnWidth(i), larguras[i]) << i;
    }
    EXPECT_EQ(g->horizontalHeaderItem(4)->text(), titulos[4]);
    EXPECT_FALSE(picker.selecionado().has_value());

    const auto& a = CertificadosTeste::arquivos();
    EXPECT_FALSE(picker.importa(a.pfx, "errada"));
    EXPECT_TRUE(dialogs.messageTexts().last().contains("Senha do certificado incorreta"));
    EXPECT_FALSE(QFile::exists(certificados::pasta() + "/ecnpj.pfx"));
    EXPECT_EQ(g->rowCount(), 0);

    ASSERT_TRUE(picker.importa(a.pfx, CertificadosTeste::SENHA));
    EXPECT_TRUE(QFile::exists(certificados::pasta() + "/ecnpj.pfx"));
    ASSERT_EQ(g->rowCount(), 1);
    const certificados::Info i = info(a.pfx, CertificadosTeste::SENHA);
    EXPECT_EQ(g->item(0, 0)->text(), i.numeroSerie);
    EXPECT_EQ(g->item(0, 1)->text(), "MERCEARIA BOA VISTA LTDA");
    EXPECT_EQ(g->item(0, 2)->text(), "12345678000195");
    EXPECT_EQ(g->item(0, 3)->text(), i.validoAte.toLocalTime().toString("dd/MM/yyyy"));
    EXPECT_EQ(g->item(0, 4)->text(), "AC TESTE BALCORA");
    // Imported again: still one line.
    ASSERT_TRUE(picker.importa(a.pfx, CertificadosTeste::SENHA));
    EXPECT_EQ(g->rowCount(), 1);
    clica(picker, "btnOK");
    ASSERT_TRUE(picker.selecionado().has_value());
    EXPECT_EQ(picker.selecionado()->numeroSerie, i.numeroSerie);
}

TEST_F(ConfigFiscal, XmlFormWritesTheAccountantsAddress)
{
    {
        TFrmConfigXML tela(dialogs);
        EXPECT_EQ(tela.windowTitle(), "Configurar envio de XML");
        clica(tela, "btnGravar");
        EXPECT_EQ(dialogs.messageTexts().last(), "Preencha o email do contador");
        EXPECT_FALSE(QFile::exists(home.file("ConfigXML.ini")));
        digita(tela, "txtEmailContador", "contador@escritorio.com.br");
        clica(tela, "btnGravar");
        EXPECT_EQ(dialogs.messageTexts().last(), "Configuração gravada com sucesso!");
    }
    EXPECT_EQ(IniFile(home.file("ConfigXML.ini")).readString("Configuracao", "Email"), "contador@escritorio.com.br");
    TFrmConfigXML tela(dialogs);
    EXPECT_EQ(campo<QLineEdit>(tela, "txtEmailContador")->text(), "contador@escritorio.com.br");
}

TEST_F(ConfigFiscal, EachScreenOpensModalAndNeverTwice)
{
    struct Caso {
        const char* janela;
        std::function<void()> abre;
    };
    const Caso casos[] = {
        {"FrmConfigNFe", [&] { TelasConfiguracao::abreConfigNFe(*db, dialogs, nullptr); }},
        {"FrmConfigNFCe", [&] { TelasConfiguracao::abreConfigNFCe(*db, dialogs, nullptr); }},
        {"FrmConfigSAT", [&] { TelasConfiguracao::abreConfigSAT(*db, dialogs, nullptr); }},
        {"FrmCertificado", [&] { TelasConfiguracao::abreCertificado(*db, dialogs, relogio, nullptr); }},
        {"FrmConfigXML", [&] { TelasConfiguracao::abreConfigXML(dialogs, nullptr); }},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.janela);
        int abertas = -1;
        bool modal = false;
        QPointer<QWidget> janela;
        quandoAbrir(k.janela, [&](QWidget* w) {
            janela = w;
            modal = QApplication::activeModalWidget() == w;
            k.abre();  // a second request while it is open
            abertas = 0;
            for (QWidget* t : QApplication::topLevelWidgets())
                abertas += t->isVisible() && t->objectName() == k.janela;
            w->close();
        });
        k.abre();
        EXPECT_TRUE(modal);
        EXPECT_EQ(abertas, 1);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(janela.isNull());  // destroyed on close
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(ConfigFiscal, UpgradeWidensThePasswordAndSealsSecretsLeftInClearText)
{
    db->exec("ALTER TABLE tab_certificado MODIFY COLUMN senha_certificado varchar(20) DEFAULT NULL");
    db->exec("INSERT INTO tab_certificado (certificado, senha_certificado) VALUES ('0A1B', 'Segredo1')");
    db->exec("INSERT INTO tab_config_nfce (ambiente, token_csc) VALUES ('HOMOLOGAÇÃO', :pToken)", {{":pToken", kToken}});
    db->exec("INSERT INTO tab_config_sat (fabricante, ativacao) VALUES ('ELGIN', 'ativa123')");

    Upgrade::AjustaSenhas(*db);

    EXPECT_EQ(db->scalar("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                         "AND TABLE_NAME = 'tab_certificado' AND COLUMN_NAME = 'senha_certificado'")
                  .toString(),
              "varchar(255)");
    const QString senha = linha("tab_certificado", "senha_certificado");
    const QString token = linha("tab_config_nfce", "token_csc");
    const QString ativacao = linha("tab_config_sat", "ativacao");
    for (const QString& s : {senha, token, ativacao})
        EXPECT_TRUE(s.startsWith("enc:")) << s.toStdString();
    EXPECT_EQ(Secrets::open(senha), "Segredo1");
    EXPECT_EQ(fiscal::le(*db, Modelo::NFCe).csc, kToken);
    EXPECT_EQ(fiscal::ajustes::carregaSat(*db).ativacao, "ativa123");

    // Sealed once: a second start-up leaves them as they are.
    Upgrade::AjustaSenhas(*db);
    EXPECT_EQ(linha("tab_certificado", "senha_certificado"), senha);
    EXPECT_EQ(linha("tab_config_nfce", "token_csc"), token);
    EXPECT_EQ(linha("tab_config_sat", "ativacao"), ativacao);
}
