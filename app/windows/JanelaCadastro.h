#pragma once

#include "AmbienteCadastro.h"
#include "CadastroModel.h"
#include "ListaCadastro.h"
#include "Loading.h"
#include "TFDMemTable.h"
#include "Tarefas.h"
#include "cDadosBasicos.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

// What every registration window shares: a list page (search bar and grid) and a data page in a tab
// widget whose pages only the code turns, a side menu that the login's edit right enables while the
// list shows, the opening that empties the list when the active company changed, the list read, the
// way back to the list, and the overlay over each server call. A window names its parts once
// (montar) and says what is its own: the list statement, how its data page empties, how it tells
// the user. `Janela` is the window's Qt class: QWidget, or QDialog for the company window and the
// user window (which the company window opens modally).
template <class Janela>
class JanelaCadastro : public Janela {
public:
    // The list's page is shown (else the data page).
    bool naLista() const;
    CadastroModel* modelo() const { return m_modelo; }

    // The list read again for the search bar (the search button and Enter in the search text).
    virtual void btnSearchClick();
    virtual void btnEditarClick() = 0;
    virtual void btnGravarClick() = 0;
    // Back to the list with the data page emptied.
    virtual void btnVoltarClick();
    void btnSairClick();

protected:
    // The parts of the form the shared road works on.
    struct Partes {
        // A QStackedWidget, or a QTabWidget with its tab bar hidden.
        QWidget* paginas = nullptr;
        QWidget* paginaLista = nullptr;
        QWidget* paginaDados = nullptr;
        QTableView* grade = nullptr;
        QAbstractButton* buscar = nullptr;
        QLineEdit* pesquisa = nullptr;
        QAbstractButton* editar = nullptr;
        QAbstractButton* gravar = nullptr;
        QAbstractButton* voltar = nullptr;
        QAbstractButton* sair = nullptr;
        // The side menu: enabled by the edit right, and only while the list shows.
        QList<QWidget*> menu;
        // The buttons that fade while the mouse pointer is over them.
        QList<QWidget*> realcados;
        // The active company's label; null for a list that is not the active company's (it is then
        // kept when the company changes).
        QLabel* rotuloEmpresa = nullptr;
    };

    // The parts that a form names as the registration forms do (tabControl with pageLista and
    // pageDados; btnSearch and edtPesquisa; btnEditar, btnGravar, btnVoltar, btnSair), with its grid.
    template <class Formulario>
    static Partes partesDe(Formulario& f, QTableView* grade) {
        Partes p;
        p.paginas = f.tabControl;
        p.paginaLista = f.pageLista;
        p.paginaDados = f.pageDados;
        p.grade = grade;
        p.buscar = f.btnSearch;
        p.pesquisa = f.edtPesquisa;
        p.editar = f.btnEditar;
        p.gravar = f.btnGravar;
        p.voltar = f.btnVoltar;
        p.sair = f.btnSair;
        return p;
    }

    // The list's columns and how a fresh table is laid out.
    struct Grade {
        TFDMemTable* tabela = nullptr;
        CadastroModel* modelo = nullptr;
        std::function<void(TFDMemTable&)> declarar;
        QList<int> larguras;
        QStringList ocultos;
    };

    JanelaCadastro(AmbienteCadastro ambiente, QWidget* parent);

    // Binds the form's parts once the form is set up: the grid over its model, the list page shown,
    // the shared buttons connected.
    void montar(const Partes& partes, const Grade& grade);

    // The opening (ChamaForm) of a window kept open beside the main window: takes the login record
    // and the edit right, empties the list when the active company changed, applies the rights when
    // the window is already on screen, and shows it. Throws Exception "Erro. " + the reason.
    void abrir(const TDadosBasico& dados, bool podeEditar);
    // The opening's first steps: the login record, the edit right and the company's label.
    void preparar(const TDadosBasico& dados, bool podeEditar);

    // The window's own parts of the shared road.
    virtual QString sqlLista() const = 0;
    virtual void limparCampos() = 0;
    // Tells the user; a message dialog unless the window reports otherwise.
    virtual void erro(const QString& texto, TipoMensagem tipo = TipoMensagem::Erro);
    // On show: the rights of the login on the menu.
    virtual void FormShow();
    // The rights of the login on the menu, also when an opening finds the window on screen.
    virtual void aplicarDireitos();
    // What else a change of the active company forgets.
    virtual void aoTrocarEmpresa() {}

    void showEvent(QShowEvent* event) override;

    // The list read for the search bar; false when the statement could not be built.
    bool pesquisar();
    void habilitarMenu(bool habilitar);
    void mostrarPaginaLista();
    void mostrarPaginaDados();
    // The data page, with the menu disabled until the way back.
    void mostrarDados();
    // The data page emptied, the menu enabled, the list shown.
    void voltarParaLista();
    // The table row (0-based) of the grid's current row; -1 when none.
    int linhaEscolhida() const;

    // Writes a failure under the window's name and `rotina` to the log.
    void registrar(const QString& rotina, const QString& motivo) const;
    // The failure of a server call: logged under `rotina`, then `mensagem` shown.
    std::function<void(const QString&)> falhaRegistrada(QString rotina, QString mensagem,
                                                        TipoMensagem tipo = TipoMensagem::Erro);

    // Runs `trabalho` on a worker under the window's overlay with `aguarde`; the overlay is hidden
    // before `aoConcluir` gets the result (or `aoFalhar` the failure) on the window's thread.
    template <typename Trabalho, typename AoConcluir>
    void emSegundoPlano(const QString& aguarde, Trabalho trabalho, AoConcluir aoConcluir,
                        std::function<void(const QString&)> aoFalhar) {
        TLoading::Show(this, aguarde);
        executarEmSegundoPlano(
            this, std::move(trabalho),
            [this, aoConcluir = std::move(aoConcluir)](auto&&... resultado) {
                TLoading::Hide(this);
                aoConcluir(std::forward<decltype(resultado)>(resultado)...);
            },
            [this, aoFalhar = std::move(aoFalhar)](const QString& motivo) {
                TLoading::Hide(this);
                aoFalhar(motivo);
            });
    }

    AmbienteCadastro m_ambiente;
    TDadosBasico m_dados;
    bool m_podeEditar = false;
    // The company whose list the window last showed.
    QString m_empresaMostrada;
    CadastroModel* m_modelo = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;

private:
    Partes m_partes;
    Cadastro::Lista m_lista;
};

extern template class JanelaCadastro<QWidget>;
extern template class JanelaCadastro<QDialog>;
