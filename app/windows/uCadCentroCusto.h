#pragma once

#include "AmbienteCadastro.h"
#include "CadastroCentroCusto.h"
#include "JanelaCadastro.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"
#include "cPerfilUsuario.h"

#include <QWidget>

#include <memory>

namespace Ui {
class TfrmCadCentroCusto;
}

// The cost centres of the active company: a list with search, and a data page for a new or a
// changed one. Created on first use and kept; the list is emptied when the company changes. It
// reports by toasts where its peers show message dialogs.
class TfrmCadCentroCusto : public JanelaCadastro<QWidget> {
    Q_OBJECT
public:
    enum class TState { TNenhum, TInsert, TAlterando };

    static constexpr int tamanhoCodigo = CadastroCentroCusto::tamanhoCodigo;
    static constexpr int tamanhoDescricao = CadastroCentroCusto::tamanhoDescricao;

    explicit TfrmCadCentroCusto(AmbienteCadastro ambiente, QWidget* parent = nullptr);
    ~TfrmCadCentroCusto() override;

    // Opens the window for the login record and the active profile (null: none loaded). Throws
    // Exception "Erro. " + the reason when it cannot open.
    bool ChamaForm(const TDadosBasico& dados, const TPerfilUsuario* perfil);

    void btnNovoClick();
    void btnEditarClick() override;
    void btnGravarClick() override;

    TState estado() const { return iState; }
    const ToastMostrado& ultimoToast() const { return m_toast; }

protected:
    QString sqlLista() const override;
    void limparCampos() override;
    void erro(const QString& texto, TipoMensagem tipo = TipoMensagem::Erro) override;
    // On every show the list page, whatever page the window was left on.
    void FormShow() override;

private:
    void carregarCampos(int linha);
    void toast(const QString& texto, QRgb cor);

    std::unique_ptr<Ui::TfrmCadCentroCusto> m_ui;
    TState iState = TState::TNenhum;
    TFDMemTable tableListaCentroCusto;
    ToastMostrado m_toast;
};
