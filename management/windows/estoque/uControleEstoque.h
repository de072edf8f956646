#pragma once

#include "Dialogos.h"
#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

namespace Ui {
class TfrmControleEstoque;
}
class ControleEstoqueModel;
class PopupProdutos;
class QListView;
class TPerfilUsuario;

// What the stock window needs from the program around it.
struct AmbienteEstoque {
    IDialogos* dialogos = nullptr;
    TRestServerConfig servidor;
    std::function<QDateTime()> agora = [] { return QDateTime::currentDateTime(); };
    // Notes registered before this day are not listed (installation setting).
    QDate dataCorte{2021, 10, 1};
};

// The stock window: the items of the company's received NF-e that have no internal product yet,
// from which a user with the right relates each one through the product pop-up. Created for each
// opening and shown modally over the program; it frees itself when closed.
class TfrmControleEstoque : public QDialog {
    Q_OBJECT
public:
    explicit TfrmControleEstoque(AmbienteEstoque ambiente, QWidget* parent = nullptr);
    ~TfrmControleEstoque() override;

    // Keeps the login record and the profile (null: none loaded), then shows the window modally. It
    // does not wait in a loop of its own for the window to close: `finished` tells that. Throws
    // Exception "Erro. " + the reason when it cannot open.
    void ChamaForm(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil = nullptr);
    // ChamaForm without the modal showing, for those who show the window themselves.
    void preparar(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil = nullptr);

    void btnAtualizaDadosClick();
    // A click on item `linha`: only the accessory, with the right, opens the product pop-up.
    void ListViewItemClickEx(int linha, bool noAcessorio);
    void btnCancelarProdutoNovoClick();

    TFDMemTable& tableListaProdutos() { return m_tableListaProdutos; }
    ControleEstoqueModel* modelo() const { return m_modelo; }
    QListView* ListView() const;
    QPointer<PopupProdutos> popup() const { return m_popup; }
    QWidget* recFundo() const { return m_recFundo; }
    bool podeRelacionar() const { return m_podeRelacionar; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Ui::TfrmControleEstoque> m_ui;
    AmbienteEstoque m_ambiente;
    TDadosBasico m_dados;
    bool m_podeRelacionar = false;
    TFDMemTable m_tableListaProdutos;
    ControleEstoqueModel* m_modelo = nullptr;
    QWidget* m_recFundo = nullptr;
    QPointer<PopupProdutos> m_popup;
};
