#pragma once

#include "AmbienteCadastro.h"
#include "CadastroUsuario.h"
#include "ContaEmail.h"
#include "JanelaCadastro.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"
#include "cPerfilUsuario.h"

#include <QDialog>
#include <QImage>

#include <memory>
#include <optional>

namespace Ui {
class TfrmCadUsuario;
}

// The users of the active company: accounts (shared by every company, one per e-mail address) and
// their links to this company. A new account gets the verification e-mail; an address that already
// has an account is linked, never registered twice. Created on first use and kept by the main
// window; the company window opens one of its own modally.
class TfrmCadUsuario : public JanelaCadastro<QDialog> {
    Q_OBJECT
public:
    enum class TState { TNenhum, TInsert, TAlterando };

    // `chaveCifra` enciphers the stored passwords; `email` is the account the verification e-mail
    // goes through.
    TfrmCadUsuario(AmbienteCadastro ambiente, ContaEmail email, QString chaveCifra,
                   QWidget* parent = nullptr);
    ~TfrmCadUsuario() override;

    // Opens the window without waiting, for the login record and the active profile (null: none
    // loaded). Throws Exception "Erro. " + the reason when it cannot open.
    bool ChamaForm(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil);
    // Opens the window modally for the company of `pDadosBasicos` (the company window's temporary
    // login record) and returns when it closes. `iDestroy` and the result carry nothing.
    bool ChamaForm(const TDadosBasico& pDadosBasicos, bool iDestroy, const TPerfilUsuario* perfil = nullptr);

    bool getDados();

    void btnNovoClick();
    void btnEditarClick() override;
    void btnGravarClick() override;
    void btnVoltarClick() override;
    void btnFotoClick();

    TState estado() const { return iState; }
    const QImage& foto() const { return m_foto; }

protected:
    QString sqlLista() const override;
    void limparCampos() override;
    void aoTrocarEmpresa() override;

private:
    struct Resultado {
        bool contaNova = false;
        bool enviado = false;
    };

    static bool podeEditar(const TDadosBasico& dados, const TPerfilUsuario* perfil);
    // The active company's id; nullopt (the reason shown) when the login record holds none.
    std::optional<qint64> empresaAtiva();
    void preencherPerfis(const QList<CadastroUsuario::Perfil>& perfis);
    void carregarCampos(int linha, const QImage& foto);
    void carregarUsuarioExistente(const CadastroUsuario::Conta& conta);
    void mostrarFoto(const QImage& imagem);
    void mostrarLista();

    std::unique_ptr<Ui::TfrmCadUsuario> m_ui;
    ContaEmail m_email;
    QString m_chaveCifra;
    TState iState = TState::TNenhum;
    TFDMemTable tbListaUsuario;
    QList<CadastroUsuario::Perfil> m_perfis;
    QImage m_foto;
};
