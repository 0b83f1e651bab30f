#pragma once

#include <QDialog>

// "Rede": this computer's name and IPv4 address.
class TFrmRede : public QDialog {
    Q_OBJECT
public:
    explicit TFrmRede(QWidget* parent = nullptr);
    // The first IPv4 address of this computer's name other than loopback, else of its interfaces,
    // else 127.0.0.1.
    static QString enderecoIPv4();
};
