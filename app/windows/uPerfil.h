#pragma once

#include "AmbienteCadastro.h"
#include "CadastroModel.h"
#include "ListaCadastro.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"
#include "cPerfilUsuario.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmPerfil;
}
class QSortFilterProxyModel;
class TFramePerfil;

// The user profiles of the active company with their rights, one pair of ticks per program option.
// Created for each opening and shown modally.
class TfrmPerfil : public QDialog {
    Q_OBJECT
public:
    enum class TState { TNenhum, TInsert, TAlterando };

    static constexpr int tamanhoDescricao = 50;

    explicit TfrmPerfil(AmbienteCadastro ambiente, QWidget* parent = nullptr);
    ~TfrmPerfil() override;

    // Prepares the window for the login record and the active profile (null: none loaded) and shows
    // it modally until it closes. Throws Exception "Erro. " + the reason when it cannot open.
    bool ChamaForm(const TDadosBasico& dados, const TPerfilUsuario* perfil);
    // The opening without the modal wait (ChamaForm's first steps).
    void preparar(const TDadosBasico& dados, const TPerfilUsuario* perfil);

    void btnSearchClick();
    void btnNovoClick();
    void btnEditarClick();
    void btnGravarClick();
    void btnVoltarClick();
    void btnSairClick();

    TState estado() const { return iState; }
    CadastroModel* modelo() const { return m_modelo; }
    QList<TFramePerfil*> frames() const;
    bool naLista() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void limparCampos();
    void montarOpcoes(TFDMemTable& opcoes, TFDMemTable& direitos);
    void carregar(const QString& idPerfil);
    void erro(const QString& texto);

    std::unique_ptr<Ui::TfrmPerfil> m_ui;
    AmbienteCadastro m_ambiente;
    TDadosBasico m_dados;
    bool m_podeEditar = false;
    TState iState = TState::TNenhum;
    qint64 m_idEditado = 0;
    TFDMemTable tableListaPerfil;
    CadastroModel* m_modelo = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    Cadastro::Lista m_lista;
};
