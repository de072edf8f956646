#pragma once

#include "AmbienteCadastro.h"
#include "CadastroCentroCusto.h"
#include "CadastroModel.h"
#include "ListaCadastro.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"
#include "cPerfilUsuario.h"

#include <QWidget>

#include <memory>

namespace Ui {
class TfrmCadCentroCusto;
}
class QSortFilterProxyModel;

// The cost centres of the active company: a list with search, and a data page for a new or a
// changed one. Created on first use and kept; the list is emptied when the company changes.
class TfrmCadCentroCusto : public QWidget {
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

    void btnSearchClick();
    void btnNovoClick();
    void btnEditarClick();
    void btnGravarClick();
    void btnVoltarClick();
    void btnSairClick();

    TState estado() const { return iState; }
    const ToastMostrado& ultimoToast() const { return m_toast; }
    CadastroModel* modelo() const { return m_modelo; }
    // The list's page is shown (else the data page).
    bool naLista() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void limparCampos();
    void carregarCampos(int linha);
    void toast(const QString& texto, QRgb cor);
    void habilitarMenu(bool habilitar);

    std::unique_ptr<Ui::TfrmCadCentroCusto> m_ui;
    AmbienteCadastro m_ambiente;
    TDadosBasico m_dados;
    QString m_empresaMostrada;
    bool m_podeEditar = false;
    TState iState = TState::TNenhum;
    TFDMemTable tableListaCentroCusto;
    CadastroModel* m_modelo = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    Cadastro::Lista m_lista;
    ToastMostrado m_toast;
};
