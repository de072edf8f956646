#pragma once

#include "TFDMemTableModel.h"

#include <QPixmap>
#include <QRgb>

#include <vector>

// The roles by which the management grids say how a cell is painted; GerenciarDelegate draws them
// and tests read them instead of pixels. Shared by every grid of the management windows.
namespace PapelGerenciar {
// The index in the grids' image list (int); absent when the cell gets no picture.
inline constexpr int Imagem = Qt::UserRole + 20;
// The text's colour, ARGB (uint); absent when the cell keeps the grid's own.
inline constexpr int CorTexto = Qt::UserRole + 21;
// The text is drawn bold (bool).
inline constexpr int Negrito = Qt::UserRole + 22;
} // namespace PapelGerenciar

// The grids' image list: index to picture, drawn by the program.
namespace ImagensGerenciar {
inline constexpr int quantidade = 15;
QPixmap imagem(int indice, int lado = 18);
} // namespace ImagensGerenciar

// A management list over its in-memory table: the chosen columns, the check column `selecionar`
// (the only editable one; a change writes the table), and the painting rules of each list.
class GerenciarModel : public TFDMemTableModel {
    Q_OBJECT
public:
    enum class Lista { NFe, CTe };

    GerenciarModel(TFDMemTable& tabela, QList<TFDMemTableColuna> colunas, Lista lista,
                   QObject* parent = nullptr);

    // Whether the company uses cost centres: without them the cost-centre column stays blank.
    void setUsaCentroCusto(bool usa);
    bool usaCentroCusto() const { return m_usaCentroCusto; }

    // Reads the table again (after a read, a sort or a selection made on the table).
    void recarregar();

    // Ticks or clears every row, in the table too.
    void selecionarTodos(bool marcar);
    bool selecionado(int linha) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void lerSelecao();
    void gravarSelecao(int linha, bool marcar);
    QVariant papel(const QString& campo, const QString& valor, int role) const;

    Lista m_lista;
    bool m_usaCentroCusto = false;
    int m_colunaSelecionar = -1;
    std::vector<bool> m_selecao;
    QList<int> m_semTitulo; // the check and picture columns carry no header text
};
