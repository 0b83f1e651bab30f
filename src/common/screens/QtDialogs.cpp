/*
 * Shows the program's messages, questions and waiting notices with Qt widgets. Messages, questions
 * and file choices block until answered and attach to the window dono picks at that moment. Wait
 * windows attach to parent_ and hand control straight back, so the caller's work goes on while
 * they show. That work reports through progresso, which also lets pending events run; this is how
 * a press of Cancelar reaches cancelado.
 */
#include "common/screens/QtDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Lives as long as the caller holds it: the constructor shows the window and sets the wait cursor,
// and the destructor undoes both. Cancelling only raises a flag, so the work stops when its own
// code reads cancelado and gives up.
class QtWaitWindow : public WaitWindow {
public:
    QtWaitWindow(QWidget* parent, const QString& text, bool cancelavel = false) : cancelavel_(cancelavel)
    {
        // These flags ask for a title bar without a close button, so the notice stays up while the
        // work runs.
        w_ = new QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        w_->setObjectName("frmAguarde");
        w_->setWindowTitle("Aguarde...");
        auto* layout = new QVBoxLayout(w_);
        auto* label = new QLabel(text, w_);
        label->setObjectName("lblAguarde");
        label->setMargin(16);
        layout->addWidget(label);
        bar_ = new QProgressBar(w_);
        bar_->setObjectName("pbAguarde");
        bar_->setMinimumWidth(320);
        bar_->setVisible(false);
        layout->addWidget(bar_);
        if (cancelavel_) {
            // The person may stop the work: the window takes the input of the whole program
            // while it lasts, so its button is the only thing that can be pressed.
            auto* cancelar = new QPushButton("Cancelar", w_);
            cancelar->setObjectName("btnCancelar");
            // Disabling the button shows that the request was taken. With w_ as context, the
            // connection ends when the window is deleted.
            QObject::connect(cancelar, &QPushButton::clicked, w_, [this, cancelar] {
                cancelado_ = true;
                cancelar->setEnabled(false);
            });
            layout->addWidget(cancelar, 0, Qt::AlignHCenter);
            w_->setWindowModality(Qt::ApplicationModal);
        } else {
            w_->setWindowModality(Qt::NonModal);
        }
        w_->adjustSize();
        w_->show();
        w_->raise();
        // The caller is about to keep the event loop busy, so the window must be drawn now;
        // showing it takes several rounds of events.
        for (int i = 0; i < 5; ++i) {
            w_->repaint();
            QApplication::processEvents();
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        relogio_.start();
    }
    ~QtWaitWindow() override
    {
        // Qt keeps override cursors on a stack, so each wait window must remove exactly the one it
        // set, also when they are nested.
        QApplication::restoreOverrideCursor();
        w_->close();
        delete w_;
    }

    void progresso(qint64 feito, qint64 total) override
    {
        // Without a known total the bar stays as it is and the division below is avoided; such a
        // call processes no events either.
        if (total <= 0)
            return;
        // Multiplying first keeps the whole-number division from giving 0 until the end: 37 of 150
        // is 3700 / 150 = 24.
        const int pct = static_cast<int>(feito * 100 / total);
        if (!bar_->isVisible()) {
            bar_->setRange(0, 100);
            bar_->setVisible(true);
            w_->adjustSize();
        }
        if (pct != bar_->value())
            bar_->setValue(pct);
        // A few times a second at most: the work goes on between them.
        if (relogio_.elapsed() >= 100) {
            relogio_.restart();
            // Without a Cancelar button, keys and clicks are held back for later, so no other
            // action starts in the middle of the work. With one they must be let in, or the press
            // would not arrive; the window's modality then keeps the other screens out.
            QApplication::processEvents(cancelavel_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        }
    }

    bool cancelado() const override { return cancelado_; }

private:
    QWidget* w_;
    QProgressBar* bar_;
    bool cancelavel_ = false;
    bool cancelado_ = false;
    QElapsedTimer relogio_;
};

QMessageBox::Icon toQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

QWidget* QtDialogs::dono() const
{
    // A message belongs to the screen in front (the till, a modal dialog): when it closes, the
    // keyboard goes back there and not to the main window behind it.
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    return parent_;
}

void QtDialogs::message(const QString& text, MessageIcon icon, const QString& caption)
{
    QMessageBox box(toQt(icon), caption, text, QMessageBox::Ok, dono());
    box.setObjectName("MessageBox");
    box.exec();
}

bool QtDialogs::askYesNo(const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, dono());
    box.setObjectName("MessageBox");
    // Only the captions change; exec still returns the standard Yes or No. Esc counts as No,
    // because Qt takes the single button with that role as the escape button.
    box.button(QMessageBox::Yes)->setText("&Sim");
    box.button(QMessageBox::No)->setText("&Não");
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::askText(const QString& caption, const QString& prompt, const QString& initial)
{
    bool ok = false;
    const QString v = QInputDialog::getText(dono(), caption, prompt, QLineEdit::Normal, initial, &ok);
    // `ok` tells a cancelled dialog from an accepted empty answer, which is returned as an empty
    // text.
    if (!ok)
        return std::nullopt;
    return v;
}

QString QtDialogs::chooseSaveFile(const QString& caption, const QString& suggestedPath, const QString& filter)
{
    // Cancelling gives an empty text, as it does in the two choosers below, so callers must test
    // for it before using the path.
    return QFileDialog::getSaveFileName(dono(), caption, suggestedPath, filter);
}

QString QtDialogs::chooseFolder(const QString& prompt, const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(dono(), prompt, startFolder);
}

QString QtDialogs::chooseOpenFile(const QString& caption, const QString& startFolder, const QString& filter)
{
    return QFileDialog::getOpenFileName(dono(), caption, startFolder, filter);
}

std::unique_ptr<WaitWindow> QtDialogs::wait(const QString& text)
{
    return std::make_unique<QtWaitWindow>(parent_, text);
}

std::unique_ptr<WaitWindow> QtDialogs::waitCancelavel(const QString& text)
{
    return std::make_unique<QtWaitWindow>(parent_, text, true);
}
