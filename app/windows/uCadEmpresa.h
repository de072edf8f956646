#pragma once

#include "AmbienteCadastro.h"
#include "CadastroEmpresa.h"
#include "ContaEmail.h"
#include "JanelaCadastro.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"
#include "cPerfilUsuario.h"

#include <QDialog>

#include <memory>
#include <optional>

namespace Ui {
class TfrmCadEmpresa;
}
class TfrmCadUsuario;

// The client companies of the logged-in user: a new company from its digital certificate (with
// its administrator profile, the user's link and its integration row), an edit, and the users'
// links through the user window. Created on first use and kept by the main window.
class TfrmCadEmpresa : public JanelaCadastro<QDialog> {
    Q_OBJECT
public:
    enum class TState { TNenhum, TInsert, TAlterando };

    struct Chaves {
        QString cifra;             // the user window's stored passwords
        QString senhaCertificado;  // the stored certificate passwords
        QString pastaCertificados; // the certificate store folder
        QString moduloPKCS11;      // the PKCS#11 module of the tokens and cards; empty: none
    };

    TfrmCadEmpresa(AmbienteCadastro ambiente, ContaEmail email, Chaves chaves, QWidget* parent = nullptr);
    ~TfrmCadEmpresa() override;

    // Shows the window without waiting. Throws Exception "Erro. " + the reason.
    void ChamaForm(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil);

    bool getDados();
    void btnNovoClick();
    void btnEditarClick() override;
    void btnGravarClick() override;
    void btnSelCertificadoClick();
    void btnSelArquivoClick();
    void btnRelacaoUsuarioEmpresaClick();

    TState estado() const { return iState; }

Q_SIGNALS:
    // The window closed: the main window shows itself again.
    void fechada();

protected:
    void closeEvent(QCloseEvent* event) override;
    QString sqlLista() const override;
    void limparCampos() override;

private:
    void carregarCidades(const QString& uf, qint64 cidade);
    void preencherUFs(TFDMemTable ufs);
    void preencherCidades(TFDMemTable cidades, qint64 cidade);

    std::unique_ptr<Ui::TfrmCadEmpresa> m_ui;
    ContaEmail m_email;
    Chaves m_chaves;
    TState iState = TState::TNenhum;
    QString m_caminhoCertificado;
    TFDMemTable tableViewEmpresa;
    TFDMemTable m_ufs;
    TFDMemTable m_cidades;
    std::unique_ptr<TfrmCadUsuario> m_cadUsuario;
    // The main window's active profile as of the last opening, for the user window this one opens:
    // a copy, since the main window replaces its own when another company is activated.
    std::optional<TPerfilUsuario> m_perfil;
};
