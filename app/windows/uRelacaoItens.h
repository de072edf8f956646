#pragma once

#include "AmbienteCadastro.h"
#include "JanelaCadastro.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"
#include "cPerfilUsuario.h"

#include <QWidget>

#include <memory>

namespace Ui {
class TfrmRelacaoItens;
}
class QAction;
class QSortFilterProxyModel;

// The company's own items: correcting an item, the suppliers' products related to it (and removing
// such a relation), and uploading a spreadsheet of items for the server's import. Created on first
// use and kept; the list is emptied when the company changes.
class TfrmRelacaoItens : public JanelaCadastro<QWidget> {
    Q_OBJECT
public:
    enum class TState { TNenhum, TEditando, TVisualizando };

    static constexpr int tamanhoCodigo = 60;
    static constexpr int tamanhoDescricao = 60;
    static constexpr int tamanhoUnidade = 6;
    static constexpr int tamanhoNCM = 12;

    explicit TfrmRelacaoItens(AmbienteCadastro ambiente, QWidget* parent = nullptr);
    ~TfrmRelacaoItens() override;

    // Opens the window for the login record and the active profile (null: none loaded). Throws
    // Exception "Erro. " + the reason when it cannot open.
    bool ChamaForm(const TDadosBasico& dados, const TPerfilUsuario* perfil);

    void btnSearchClick() override;
    void btnEditarClick() override;
    void btnVisualizarClick();
    void btnGravarClick() override;
    void btnVoltarClick() override;
    void btnImportarPlanilhaClick();
    void acDeleteRelacaoFornecedorExecute();

    TState estado() const { return iState; }
    QString ProdutoID() const { return m_produtoID; }
    CadastroModel* modeloFornecedores() const { return m_modeloFornecedores; }
    QAction* acDeleteRelacaoFornecedor() const { return m_acExcluir; }

protected:
    QString sqlLista() const override;
    void limparCampos() override;
    // The menu follows the edit right on either page: it stays on screen beside the item.
    void aplicarDireitos() override;
    void aoTrocarEmpresa() override;

private:
    void abrirItem(TState estado);
    void preencherTipos(TFDMemTable tipos, qint64 tipoItem);

    std::unique_ptr<Ui::TfrmRelacaoItens> m_ui;
    TState iState = TState::TNenhum;
    QString m_produtoID;
    TFDMemTable tableProduto;
    TFDMemTable tableRelacionamento;
    TFDMemTable tableTipoItem;
    CadastroModel* m_modeloFornecedores = nullptr;
    QSortFilterProxyModel* m_proxyFornecedores = nullptr;
    QAction* m_acExcluir = nullptr;
};
