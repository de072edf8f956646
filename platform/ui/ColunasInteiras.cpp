/*
 * Sizes a list's columns so that their contents fit, and gives the width left over to the columns
 * the model flags as descriptive. Measuring and sharing are separate steps: medir stores what each
 * column needs, and repartir turns those numbers into section widths for the current viewport. A
 * model signal schedules one pass of both, while a viewport resize runs only repartir on the
 * stored numbers. The helper is a child of the list and lives as long as it does.
 */
#include "ColunasInteiras.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <vector>

namespace {

// A descriptive column never gets narrower than this many average characters (nor than its header).
constexpr int caracteresMinimos = 12;

// Tables and trees name their header differently; any other view yields null, and the caller then
// leaves it alone.
QHeaderView* cabecalhoDe(QAbstractItemView* lista) {
    if (auto* t = qobject_cast<QTableView*>(lista))
        return t->horizontalHeader();
    if (auto* t = qobject_cast<QTreeView*>(lista))
        return t->header();
    return nullptr;
}

// Keeps one list's columns sized: measures after each reload, shares the width after each resize.
class AjusteColunas : public QObject {
public:
    AjusteColunas(QAbstractItemView* lista, QHeaderView* cabecalho, QList<int> larguras)
        : QObject(lista)
        , m_lista(lista)
        , m_viewport(lista->viewport())
        , m_cabecalho(cabecalho)
        , m_dadas(std::move(larguras)) {
        // The descriptive columns take the width left; nothing else stretches.
        m_cabecalho->setStretchLastSection(false);
        m_viewport->installEventFilter(this);
        QAbstractItemModel* modelo = m_lista->model();
        const auto depois = [this] { agendar(); };
        connect(modelo, &QAbstractItemModel::modelReset, this, depois);
        connect(modelo, &QAbstractItemModel::rowsInserted, this, depois);
        connect(modelo, &QAbstractItemModel::rowsRemoved, this, depois);
        connect(modelo, &QAbstractItemModel::layoutChanged, this, depois);
        connect(modelo, &QAbstractItemModel::headerDataChanged, this, depois);
        // The first pass runs at once, so the columns have their widths before any model signal
        // arrives.
        medir();
        repartir();
    }

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override {
        // The viewport kept from the start: while the view is being destroyed its viewport still
        // gets events, and the view is no longer one to ask.
        if (alvo == m_viewport && evento->type() == QEvent::Resize && !m_repartindo)
            repartir();
        return QObject::eventFilter(alvo, evento);
    }

private:
    // After the rows have arrived and the view has taken them; several signals of one reload
    // give one pass.
    void agendar() {
        // The flag is cleared before the pass runs, so a signal raised during it schedules another
        // one instead of being lost.
        if (m_agendado)
            return;
        m_agendado = true;
        QTimer::singleShot(0, this, [this] {
            m_agendado = false;
            medir();
            repartir();
        });
    }

    bool oculta(int c) const { return m_cabecalho->isSectionHidden(c); }

    void medir() {
        const QAbstractItemModel* modelo = m_lista->model();
        const int colunas = modelo->columnCount();
        m_precisa.assign(static_cast<size_t>(colunas), 0);
        m_descritiva.assign(static_cast<size_t>(colunas), false);
        QStyleOptionViewItem opcao;
        opcao.initFrom(m_lista);
        opcao.font = m_lista->font();
        opcao.fontMetrics = m_lista->fontMetrics();
        opcao.decorationSize =
            m_lista->iconSize().isValid()
                ? m_lista->iconSize()
                : QSize(m_lista->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_lista),
                        m_lista->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_lista));
        // The row limit bounds the cost of a reload; wider content further down is not counted. In
        // a tree only top-level rows are measured, because the indexes are built without a parent.
        const int linhas = std::min(modelo->rowCount(), ColunasInteiras::linhasMedidas);
        const auto* arvore = qobject_cast<const QTreeView*>(m_lista);
        for (int c = 0; c < colunas; ++c) {
            const auto i = static_cast<size_t>(c);
            // Read before the hidden check, so the flag is filled for hidden columns too, while
            // their needed width stays 0.
            m_descritiva[i] =
                modelo->headerData(c, Qt::Horizontal, ColunasInteiras::PapelDescritiva).toBool();
            if (oculta(c))
                continue;
            int precisa = m_cabecalho->isHidden() ? 0 : m_cabecalho->sectionSizeHint(c);
            for (int r = 0; r < linhas; ++r) {
                const QModelIndex indice = modelo->index(r, c);
                if (const QAbstractItemDelegate* d = m_lista->itemDelegateForIndex(indice))
                    precisa = std::max(precisa, d->sizeHint(opcao, indice).width());
            }
            // A grid's line takes a pixel of the cell.
            if (const auto* grade = qobject_cast<const QTableView*>(m_lista); grade && grade->showGrid())
                precisa += 1;
            // A tree's first column also holds the branch's indentation.
            if (arvore && m_cabecalho->visualIndex(c) == 0 && arvore->rootIsDecorated())
                precisa += arvore->indentation();
            m_precisa[i] = precisa;
        }
    }

    void repartir() {
        const int colunas = static_cast<int>(m_precisa.size());
        if (colunas != m_lista->model()->columnCount())
            return; // columns changed: the scheduled pass measures them
        // Resizing sections can show or hide a scroll bar and so resize the viewport; while this
        // is set, eventFilter does not enter repartir again.
        m_repartindo = true;
        const int disponivel = m_lista->viewport()->width();
        const int minimoTexto = m_lista->fontMetrics().averageCharWidth() * caracteresMinimos;
        // Columns beyond the end of the given list count as 0, so the measured width decides for
        // them.
        const auto dada = [&](int c) { return c < m_dadas.size() ? m_dadas[c] : 0; };
        std::vector<int> largura(static_cast<size_t>(colunas), 0);
        std::vector<int> descritivas;
        int pontos = 0, pontosDados = 0, minimos = 0, pesos = 0;
        for (int c = 0; c < colunas; ++c) {
            const auto i = static_cast<size_t>(c);
            if (oculta(c))
                continue;
            if (m_descritiva[i]) {
                descritivas.push_back(c);
                const int cabecalho = m_cabecalho->isHidden() ? 0 : m_cabecalho->sectionSizeHint(c);
                // The floor is the text minimum, or less when the content is narrower, but never
                // under the header. With a minimum of 84 and a header of 60, content of 200 gives
                // 84 and content of 50 gives 60.
                largura[i] = std::max(cabecalho, std::min(minimoTexto, m_precisa[i]));
                minimos += largura[i];
                pesos += std::max({m_precisa[i], dada(c), largura[i]});
            } else {
                pontos += m_precisa[i];
                pontosDados += std::max(m_precisa[i], dada(c));
            }
        }
        // A width the window gives stays while everything still fits; else each point column is
        // just as wide as what it holds.
        const bool manterDadas = pontosDados + minimos <= disponivel;
        // The choice is made for all point columns together. Say they need 80 and 100, are given
        // 120 and 100, and the viewport is 500: with descriptive minimums of 84 the total is 304
        // and the given widths stay; with minimums of 300 it is 520, so they fall back to 80 and
        // 100.
        for (int c = 0; c < colunas; ++c) {
            const auto i = static_cast<size_t>(c);
            if (!oculta(c) && !m_descritiva[i])
                largura[i] = manterDadas ? std::max(m_precisa[i], dada(c)) : m_precisa[i];
        }
        // Zero or negative when the columns already fill the viewport; they then keep their
        // minimums and needed widths, and the total may exceed the visible area.
        const int sobra = disponivel - (manterDadas ? pontosDados : pontos) - minimos;
        if (sobra > 0 && pesos > 0) {
            int dado = 0;
            for (size_t k = 0; k < descritivas.size(); ++k) {
                const auto i = static_cast<size_t>(descritivas[k]);
                // The same formula that built pesos, read before this column's width grows, so the
                // weights add up to exactly that total.
                const int peso = std::max({m_precisa[i], dada(descritivas[k]), largura[i]});
                // Integer division rounds down, so the last column takes the remainder and no
                // pixel is lost: 100 shared by weights 200 and 100 gives 66 and 34. The product is
                // taken in 64 bits so that it cannot overflow an int.
                const int parte = k + 1 == descritivas.size()
                                      ? sobra - dado
                                      : static_cast<int>(qint64(sobra) * peso / pesos);
                largura[i] += parte;
                dado += parte;
            }
        }
        for (int c = 0; c < colunas; ++c)
            if (!oculta(c) && m_cabecalho->sectionSize(c) != largura[static_cast<size_t>(c)])
                m_cabecalho->resizeSection(c, largura[static_cast<size_t>(c)]);
        m_repartindo = false;
    }

    QAbstractItemView* m_lista;
    // After the constructor it is only compared by address, never dereferenced.
    QWidget* m_viewport;
    QHeaderView* m_cabecalho;
    QList<int> m_dadas;
    // Indexed by logical column, like m_descritiva; both stay valid until the model's column count
    // changes, which repartir checks before using them.
    std::vector<int> m_precisa;
    std::vector<bool> m_descritiva;
    bool m_agendado = false;
    bool m_repartindo = false;
};

} // namespace

// The list needs its model beforehand: without one nothing is installed, and the helper connects
// only to the model present at this call.
void mostrarColunasInteiras(QAbstractItemView* lista, const QList<int>& larguras) {
    QHeaderView* cabecalho = cabecalhoDe(lista);
    if (!cabecalho || !lista->model())
        return;
    new AjusteColunas(lista, cabecalho, larguras);
}
