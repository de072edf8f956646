#pragma once

#include "ContextoItens.h"
#include "ControleEstoque.h"
#include "TFDMemTable.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class PopupProdutos;
}
class QComboBox;
class QTreeWidget;
class PopupItem;

// The product pop-up: searches the company's products and relates the current item to one of them,
// creates a product for it, or edits a product. The same pop-up serves the management window's item
// editor ("PopupRelacaoItens") and the stock window ("PopupPesquisaItens"); `janela` says which.
class PopupProdutos : public QDialog {
    Q_OBJECT
public:
    // The internal product an item was related to, for the window around the pop-up.
    struct Relacionado {
        qint64 idProduto = 0;
        QString codigo;
        QString descricao;
        std::optional<int> tipo;
        QString tpDescricao; // empty when the product has no type (or it was not found)
    };

    PopupProdutos(controleEstoque::Janela janela, ContextoItens contexto, controleEstoque::ItemRelacao item,
                  QWidget* parent);
    ~PopupProdutos() override;

    // Empties the product list on a worker, then opens on the list tab.
    void abrir();

    // Management: a relation or new product starts (the editor's labels are emptied).
    std::function<void()> aoIniciar;
    // After a relation, and after a new product (with its id).
    std::function<void(const Relacionado&)> aoRelacionar;
    std::function<void(const Relacionado&)> aoGravarNovo;

    void btnPesquisaProdutosClick();
    void btnRelacionarClick();
    void btnNovoProdutoClick();
    void btnSalvarProdutoNovoClick();
    void btnAlterarProdutoClick();
    void Rectangle22Click();
    void btnCancelarProdutoNovoClick();
    void Rectangle26Click();
    void btnVoltarRelacaoItensClick();

    TFDMemTable& tableProduto() { return m_tableProduto; }
    QTreeWidget* ListViewListaProduto() const;
    // The tab shown: "tbListaProdutos", "tbNovoProduto" or "tbEditProduto".
    QString abaAtual() const;
    // The new-product and edit tabs' type combos.
    QComboBox* tipoNovo() const;
    QComboBox* tipoEdicao() const;

private:
    void getTipoProduto();
    void carregaTipoProduto();
    void limparCamposProduto();
    void mostrarProdutos(TFDMemTable lista);
    // The chosen product: the list's current row (1-based in tableProduto), 0 when none.
    int produtoAtual() const;
    qint64 campoProduto(const char* nome);
    std::optional<int> tipoDe(const QComboBox* combo);
    void carregar(const QString& filtro, bool esconderLista);
    // The server, company and user a write goes under; none, with the reason said, when the login
    // lacks them.
    std::optional<controleEstoque::Origem> origemDaGravacao() const;
    void erro(const QString& texto) const;
    void dizer(TipoMensagem tipo, const QString& texto);

    std::unique_ptr<Ui::PopupProdutos> m_ui;
    controleEstoque::Janela m_janela;
    ContextoItens m_contexto;
    controleEstoque::ItemRelacao m_item;
    TFDMemTable m_tableProduto;
    TFDMemTable m_tableTipoProduto;
};

// Puts the "..." button of the product relation beside the item editor's internal-product labels; it
// opens the pop-up for that item (the management window's variant).
void ligarRelacaoProdutos(PopupItem* editor, const ContextoItens& contexto,
                          const controleEstoque::ItemRelacao& item);
