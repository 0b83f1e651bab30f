/*
 * Drives the fiscal event forms (cancel, correct, void, print) as a user would, through real
 * widgets, key events and clicks, and checks what they show, refuse and fill in. The forms run
 * against a shared database whose relevant tables are reset before each test, with message boxes
 * captured by a scripted dialog object and the date held fixed. The forms built directly share one
 * EventosFiscais and one Perguntas, whose certificate callback only counts requests. A zero count
 * therefore shows that a refusal came before the certificate was needed. The last test goes
 * through the TelasEventos entry point instead.
 */
#include "support/Janelas.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include "common/Clock.h"
#include "fiscal/envio/Livro.h"
#include "fiscal/screens/TFrmEventos.h"
#include "fiscal/screens/TelasEventos.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace fiscal::eventos;

namespace {

class TelasEventosTest : public SharedDbTest {
protected:
    void SetUp() override
    {
        // The connection must exist before the cleanup below and before eventos, which is built on
        // it.
        db = shared().connect();
        // Rows left by an earlier test would change the lookups and the ledger's gaps, so these
        // tables start empty.
        for (const char* t : {"tab_config_nfe", "tab_config_nfce", "tab_envio_fiscal", "tab_itens_nfce", "tab_nfce"})
            db->exec(QString("DELETE FROM %1").arg(t));
        // Both configurations use series 3, the series the gap test reserves its numbers in.
        for (const char* t : {"tab_config_nfe", "tab_config_nfce"})
            db->exec(QString("INSERT INTO %1 (ambiente, numero_homologacao, serie_homologacao) VALUES ('HOMOLOGAÇÃO', 0, 3)").arg(t));
        eventos = std::make_unique<EventosFiscais>(*db, dialogs, relogio, sefaz::Ajustes{}, nullptr);
        // Returning nullopt supplies no certificate, while the counter records that one was
        // requested.
        perguntas.certificado = [this] {
            ++certificadosPedidos;
            return std::nullopt;
        };
    }

    template <typename T>
    static T* campo(QWidget& tela, const char* nome)
    {
        // findChild matches both type and object name, so renaming a widget or changing its class
        // in a form fails here. EXPECT is used because ASSERT cannot appear in a function that
        // returns a value.
        T* w = tela.findChild<T*>(nome);
        EXPECT_NE(w, nullptr) << nome;
        return w;
    }
    static QStringList textos(QWidget& tela)
    {
        // Button texts keep their ampersand, so comparing them also checks the Alt key.
        QStringList r;
        for (QLabel* l : tela.findChildren<QLabel*>())
            r << l->text();
        for (QPushButton* b : tela.findChildren<QPushButton*>())
            r << b->text();
        return r;
    }

    TempHome home;
    std::unique_ptr<Database> db;
    ScriptedDialogs dialogs;
    // The year 2026 expected in the gap test matches this date.
    FixedClock relogio{QDateTime(QDate(2026, 12, 15), QTime(10, 0))};
    // Declared after db, dialogs and relogio, which its constructor receives, so it is destroyed
    // before them.
    std::unique_ptr<EventosFiscais> eventos;
    Perguntas perguntas;
    int certificadosPedidos = 0;
};

}  // namespace

// Captions, labels and the Alt keys of every form.
TEST_F(TelasEventosTest, CaptionsAndKeys)
{
    TFrmCancelarNFe cancelaNFe(*eventos, perguntas, dialogs);
    TFrmCancelarNFCe cancelaNFCe(*eventos, perguntas, dialogs);
    TFrmCorrigirNFe corrige(*eventos, perguntas, dialogs);
    TFrmInutilizarNFe inutilizaNFe(*eventos, perguntas, dialogs, relogio.today());
    TFrmInutilizaNFCe inutilizaNFCe(*eventos, perguntas, dialogs, relogio.today());
    TFrmImprimirNFe imprimeNFe(*eventos, perguntas, dialogs);
    TFrmImprimirNFCe imprimeNFCe(*eventos, perguntas, dialogs);
    // Each list names texts that must be present; additional labels or buttons on the form do not
    // fail the test.
    const struct {
        QWidget* tela;
        const char* titulo;
        QStringList textos;
    } casos[] = {
        {&cancelaNFe, "Cancelar NFe", {"Justificativa", "Nº Nota", "&Cancelar NFe (ALT + C)", "&Sair (ALT + S)"}},
        {&cancelaNFCe, "Cancelar NFC-e", {"Justificativa", "Nº Nota ou Venda", "&Cancelar NFC-e (ALT + C)", "&Sair (ALT + S)"}},
        {&corrige, "Corrigir NFe", {"Correção", "Nº Nota", "&Corrigir NFe (ALT + C)", "&Sair (ALT + S)"}},
        {&inutilizaNFe, "Inutilizar NFe", {"Justificativa", "Ano", "Série", "Nº Inicial", "Nº Final", "&Inutilizar (ALT + I)",
                                           "&Sair (ALT + S)"}},
        {&inutilizaNFCe, "Inutilizar NFC-e", {"Justificativa", "Ano", "Série", "Nº Inicial", "Nº Final",
                                              "&Inutilizar (ALT + I)", "&Sair (ALT + S)"}},
        {&imprimeNFe, "NFe", {"Digite o numero da NF-e", "&Imprimir (ALT + I)", "&Sair"}},
        {&imprimeNFCe, "NFC-e", {"Digite o numero da NFC-e ou da Venda", "&Imprimir (ALT + I)", "&Sair"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.titulo);
        EXPECT_EQ(c.tela->windowTitle(), c.titulo);
        const QStringList t = textos(*c.tela);
        for (const QString& esperado : c.textos)
            EXPECT_TRUE(t.contains(esperado)) << qPrintable(esperado) << " in " << qPrintable(t.join(" | "));
    }
    // Alt+S leaves.
    cancelaNFe.show();
    QApplication::setActiveWindow(&cancelaNFe);
    // Alt shortcuts reach only the active window, so the key press has to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&cancelaNFe));
    QTest::keyClick(&cancelaNFe, Qt::Key_S, Qt::AltModifier);
    // A mnemonic presses its button after the button's short animation.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cancelaNFe.isVisible(); }, 2000));
}

// A refusal moves the focus to its field; a number not found is cleared; nothing is asked of the
// certificate before the row is found.
TEST_F(TelasEventosTest, RefusalFocusesItsField)
{
    TFrmCancelarNFe tela(*eventos, perguntas, dialogs);
    tela.show();
    QApplication::setActiveWindow(&tela);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    auto* memo = campo<QPlainTextEdit>(tela, "memoTexto");
    auto* numero = campo<QLineEdit>(tela, "txtNumero");
    // At 26 characters this passes the 15 minimum, so the refusal that follows concerns the
    // number.
    memo->setPlainText("Cliente desistiu da compra");
    // Typed as key events so that the field's input filtering runs on each character.
    QTest::keyClicks(numero, "12a34");
    EXPECT_EQ(numero->text(), "1234");  // digits only
    QTest::keyClick(&tela, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, 2000));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Nota não encontrada"});
    EXPECT_TRUE(numero->text().isEmpty());
    EXPECT_TRUE(numero->hasFocus());

    // Five characters, below the minimum, so this time the focus must go to the memo.
    memo->setPlainText("curta");
    numero->setText("5");
    // click() emits its signal at once, so no wait is needed, unlike the Alt key above.
    campo<QPushButton>(tela, "btnExecutar")->click();
    // Messages accumulate within a test, hence last().
    EXPECT_EQ(dialogs.messageTexts().last(), "A Justificativa não pode ter menos que 15 letras");
    EXPECT_TRUE(memo->hasFocus());
    EXPECT_EQ(certificadosPedidos, 0);
}

// "Inutilizar NFC-e" lists the ledger's gaps of the series in force; picking one fills the year,
// series and range.
TEST_F(TelasEventosTest, GapPickedFillsTheFields)
{
    // Reserves numbers 1 to 4 in series 3 and authorises only the second (k == 1). Number 2 is
    // thus used, leaving 1 alone and 3 to 4 as one merged range, which are the two entries
    // expected below.
    for (int k = 0; k < 4; ++k) {
        const auto r = fiscal::livro::reserva(*db, 65, 2, 3, 0);
        fiscal::livro::registra(*db, r.id, k == 1 ? fiscal::livro::Situacao::Autorizado : fiscal::livro::Situacao::Rejeitado);
    }
    TFrmInutilizaNFCe tela(*eventos, perguntas, dialogs, relogio.today());
    auto* lista = campo<QListWidget>(tela, "lstLacunas");
    ASSERT_EQ(lista->count(), 2);
    EXPECT_EQ(lista->item(0)->text(), "Série 3: nº 1");
    EXPECT_EQ(lista->item(1)->text(), "Série 3: nº 3 a 4");
    lista->setCurrentRow(1);
    // setCurrentRow changes the selection without emitting itemClicked, so the signal is raised by
    // hand.
    emit lista->itemClicked(lista->item(1));
    EXPECT_EQ(campo<QLineEdit>(tela, "txtAno")->text(), "2026");
    EXPECT_EQ(campo<QLineEdit>(tela, "txtSerie")->text(), "3");
    EXPECT_EQ(campo<QLineEdit>(tela, "txtInicial")->text(), "3");
    EXPECT_EQ(campo<QLineEdit>(tela, "txtFinal")->text(), "4");

    // Without a justification: refused there, the certificate never asked.
    campo<QPushButton>(tela, "btnInutilizar")->click();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"Informe a justificativa de inutilização"});
    EXPECT_EQ(certificadosPedidos, 0);

    // The NFe form has the same list widget, but it stays disabled even with the gaps reserved
    // above.
    TFrmInutilizarNFe nfe(*eventos, perguntas, dialogs, relogio.today());
    EXPECT_FALSE(campo<QListWidget>(nfe, "lstLacunas")->isEnabled());
}

// A form opened from the menu opens once: a second request while it is open does nothing.
TEST_F(TelasEventosTest, OpensOnceAtATime)
{
    // Stays at -1 if the callback never runs, which keeps that case distinct from finding no
    // visible form.
    int abertas = -1;
    // Registered before the first request, because the second one has to be made while the form is
    // open.
    quandoAbrir("FrmImprimirNFCe", [&](QWidget* w) {
        TelasEventos::abreImprimirNFCe(*db, dialogs, relogio, nullptr);
        abertas = 0;
        // Each visible match adds one, so a second copy of the form would give 2.
        for (QWidget* t : QApplication::topLevelWidgets())
            abertas += t->isVisible() && t->objectName() == "FrmImprimirNFCe";
        w->close();
    });
    // The check that follows relies on the callback having run by the time this call returns.
    TelasEventos::abreImprimirNFCe(*db, dialogs, relogio, nullptr);
    EXPECT_EQ(abertas, 1);
}
