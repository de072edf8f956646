#pragma once

#include "AmbienteCadastro.h"
#include "CadastroModel.h"
#include "CadastroUsuario.h"
#include "ContaEmail.h"
#include "ListaCadastro.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"
#include "cPerfilUsuario.h"

#include <QDialog>
#include <QImage>

#include <memory>

namespace Ui {
class TfrmCadUsuario;
}
class QSortFilterProxyModel;

// The users of the active company: accounts (shared by every company, one per e-mail address) and
// their links to this company. A new account gets the verification e-mail; an address that already
// has an account is linked, never registered twice. Created on first use and kept by the main
// window; the company window opens one of its own modally.
class TfrmCadUsuario : public QDialog {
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

    void btnSearchClick();
    void btnNovoClick();
    void btnEditarClick();
    void btnGravarClick();
    void btnVoltarClick();
    void btnSairClick();
    void btnFotoClick();

    TState estado() const { return iState; }
    CadastroModel* modelo() const { return m_modelo; }
    bool naLista() const;
    const QImage& foto() const { return m_foto; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Resultado {
        bool contaNova = false;
        bool enviado = false;
    };

    void FormShow();
    void preparar(const TDadosBasico& dados, const TPerfilUsuario* perfil);
    void preencherPerfis(const QList<CadastroUsuario::Perfil>& perfis);
    void carregarCampos(int linha, const QImage& foto);
    void carregarUsuarioExistente(const CadastroUsuario::Conta& conta);
    void limparCampos();
    void mostrarFoto(const QImage& imagem);
    void habilitarMenu(bool habilitar);
    void mostrarLista();
    void erro(const QString& texto, TipoMensagem tipo = TipoMensagem::Erro);

    std::unique_ptr<Ui::TfrmCadUsuario> m_ui;
    AmbienteCadastro m_ambiente;
    ContaEmail m_email;
    QString m_chaveCifra;
    TDadosBasico m_dados;
    QString m_empresaMostrada;
    bool m_podeEditar = false;
    TState iState = TState::TNenhum;
    TFDMemTable tbListaUsuario;
    QList<CadastroUsuario::Perfil> m_perfis;
    QImage m_foto;
    CadastroModel* m_modelo = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    Cadastro::Lista m_lista;
};
