/*
 * Shows this computer's name and an IPv4 address that other machines can use to reach it. Both are
 * read once, while the dialog is being built, and do not change while it is open.
 */
#include "printing/screens/TFrmRede.h"

#include "common/Texts.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHostInfo>
#include <QLabel>
#include <QNetworkInterface>
#include <QVBoxLayout>

TFrmRede::TFrmRede(QWidget* parent) : QDialog(parent)
{
    setObjectName("FrmRede");
    setWindowTitle("Rede");
    auto* grupo = new QGroupBox("Informações da rede", this);
    auto* form = new QFormLayout(grupo);
    auto* nome = new QLabel(GetComputerNameFunc(), grupo);
    nome->setObjectName("lblNomeServidor");
    auto* ip = new QLabel(enderecoIPv4(), grupo);
    ip->setObjectName("lblIPServidor");
    form->addRow("Nome do Servidor:", nome);
    form->addRow("IP do Servidor:", ip);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grupo);
    setMinimumWidth(320);
}

QString TFrmRede::enderecoIPv4()
{
    // This lookup blocks until the system's resolver answers, and the constructor waits for it.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    // The name's own address first; Debian maps the name to 127.0.1.1, useless to the other tills.
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    // Reached when the name gives nothing but loopback or IPv6. With several network interfaces,
    // the first suitable address in the system's order wins.
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    // Without a network the label still gets a valid address, though it is one that reaches this
    // computer alone.
    return QStringLiteral("127.0.0.1");
}
