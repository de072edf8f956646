#pragma once

#include "Dialogos.h"
#include "LoginUsuario.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmLogin;
}

// The login window: checks e-mail and password on a worker and, when they match, closes accepted
// with the new login record. The caller reads the outcome; the window never reaches into it.
class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    struct Ambiente {
        IDialogos* dialogos = nullptr;
        QString pastaInstalacao;
        QString computador;
        QString chaveCifra;
        TRestServerConfig servidor;
    };

    TfrmLogin(Ambiente ambiente, QWidget* parent = nullptr);
    ~TfrmLogin() override;

    // After an accepted close: the login record and the user's photo (empty when none).
    std::unique_ptr<TDadosBasico> tomarDadosLogados() { return std::move(m_dados); }
    const QByteArray& foto() const { return m_foto; }

    void btnLoginClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void resultado(LoginUsuario::Resultado r);
    void falha(const QString& mensagem);

    std::unique_ptr<Ui::TfrmLogin> m_ui;
    Ambiente m_ambiente;
    std::unique_ptr<TDadosBasico> m_dados;
    QByteArray m_foto;
    bool m_lido = false;
};
