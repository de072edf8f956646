#pragma once

#include "FiltroGerenciar.h"
#include "TFDMemTable.h"

#include <QObject>

class ContextoGerenciar;
class GerenciarModel;
class GerenciarFilterModel;
class QTableView;

// A note of the list as the other parts of the window take it.
struct NotaLista {
    qint64 id = 0;
    QString numero;
    QString serie;
    QString chave;
    QString razaoEmit;
    QString cnpjEmit;
};

// The document lists of the management window: the NF-e and CT-e grids over the one list table,
// their filters and search, the selection, and the current note the other parts act on.
class ListaGerenciar : public QObject {
    Q_OBJECT
public:
    explicit ListaGerenciar(ContextoGerenciar& contexto);

    // The default filters for the opening's company: the start dates and the cost-centre column.
    void preparar(bool usaCentroCusto);

    // The filters as the controls hold them now (UI thread).
    FiltroNFe filtroNFe() const;
    FiltroCTe filtroCTe() const;

    void btnPesquisaNFeClick();
    void btnPesquisaCTeClick();
    void btnFiltroCTClick();
    void btnFiltroMaisCTClick();
    void cbkTodosClick(bool marcar);
    // The NF-e list from the filters as the controls hold them. With `iRelatorio` only the statement
    // is made, for the report of the listed notes: `istr` gets it escaped for the server path and
    // nothing is read; it throws Exception when the filters make no statement. Otherwise `istr` gets
    // the same text and the list is read in the background into the grid; false (said in a toast)
    // when the filters make no statement, else true (a failed read is said when it ends). Either way
    // the search turns the filter controls its choice implies: a confirmation or ciência date kind
    // picks its manifestation, "Confirmadas" picks the confirmation date kind.
    bool getDados(QString& istr, bool iRelatorio);
    // The CT-e list from the filters, read in the background into the grid; false (said in a toast)
    // when the filters make no statement. The argument changes nothing.
    bool getDados(bool iCTe);
    // Empties the list (switching between the lists starts from an empty one).
    void fecharLista();
    // Shows only the selected rows of the list (the operations on a selection use it) or all again.
    void filtrarSelecionados(bool filtrar);
    // Shows only the selected rows; true when some remain.
    bool filtraSelecionadas();
    // The grids and every view of the table read it again.
    void recarregarModelos();

    // The note under the cursor of the NF-e (or CT-e) grid; id 0 when none.
    NotaLista notaAtual(bool nfe) const;
    // The NFE_ID of the current note, the first row when the grid has no cursor yet; 0 for an empty
    // list.
    qint64 idAtualOuPrimeiro(bool nfe) const;
    // The NFE_IDs of the selected rows, in the table's order.
    QList<int> idsSelecionados() const;

    TFDMemTable& notas() { return tableNotaFiscal; }
    GerenciarModel* modeloNFe() const { return m_modeloNFe; }
    GerenciarModel* modeloCTe() const { return m_modeloCTe; }
    QTableView* grade(bool nfe) const;

Q_SIGNALS:
    // The table was read again, emptied, or changed by a part: the views over it reload.
    void recarregada();

private:
    // Reads `sql` in the background into the list table under the loading overlay.
    void lerLista(bool nfe, const QString& sql);
    void concluirLeitura(bool nfe, TFDMemTable lista, const QString& erro);
    int linhaAtual(bool nfe) const;

    ContextoGerenciar& m_contexto;
    TFDMemTable tableNotaFiscal;
    GerenciarModel* m_modeloNFe = nullptr;
    GerenciarModel* m_modeloCTe = nullptr;
    GerenciarFilterModel* m_proxyNFe = nullptr;
    GerenciarFilterModel* m_proxyCTe = nullptr;
};
