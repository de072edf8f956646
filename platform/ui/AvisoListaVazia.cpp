/*
 * Lays a hidden label over a list's viewport and shows it once the model has been reset and holds
 * no row. The label is a child of the viewport and the helper that drives it is a child of the
 * label, so deleting the label also ends the helper's connections and event filter. Both are found
 * again by object name, so no register of lists is kept.
 */
#include "AvisoListaVazia.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>
#include <QPointer>

namespace {

const char* const nomeAviso = "avisoListaVazia";
const char* const nomeAcompanhamento = "acompanhamentoListaVazia";

// Keeps the note over the whole visible area of the list and shown only while the loaded list is
// empty.
class Acompanhamento : public QObject {
public:
    Acompanhamento(QAbstractItemView* lista, QLabel* aviso)
        : QObject(aviso)
        , m_lista(lista)
        , m_aviso(aviso) {
        setObjectName(QLatin1String(nomeAcompanhamento));
        lista->viewport()->installEventFilter(this);
        QAbstractItemModel* modelo = lista->model();
        if (!modelo)
            return;
        // Only a reset marks the list as loaded. The other signals just evaluate the note again,
        // so a model filled by insertions alone and then emptied stays blank.
        connect(modelo, &QAbstractItemModel::modelReset, this, [this] {
            m_carregada = true;
            atualizar();
        });
        connect(modelo, &QAbstractItemModel::rowsInserted, this, &Acompanhamento::atualizar);
        connect(modelo, &QAbstractItemModel::rowsRemoved, this, &Acompanhamento::atualizar);
        connect(modelo, &QAbstractItemModel::layoutChanged, this, &Acompanhamento::atualizar);
    }

    bool eventFilter(QObject* alvo, QEvent* evento) override {
        // No layout manages the label, so it has to be given the viewport's new rectangle by hand.
        if (evento->type() == QEvent::Resize && m_aviso)
            m_aviso->setGeometry(m_lista->viewport()->rect());
        return QObject::eventFilter(alvo, evento);
    }

    void atualizar() {
        if (!m_lista || !m_aviso)
            return;
        const QAbstractItemModel* modelo = m_lista->model();
        const bool vazia = m_carregada && modelo && modelo->rowCount() == 0;
        m_aviso->setGeometry(m_lista->viewport()->rect());
        m_aviso->setVisible(vazia);
    }

    void aguardarBusca() {
        m_carregada = false;
        if (m_aviso)
            m_aviso->hide();
    }

private:
    QPointer<QAbstractItemView> m_lista;
    QPointer<QLabel> m_aviso;
    bool m_carregada = false;
};

} // namespace

QLabel* avisarListaVazia(QAbstractItemView* lista, const QString& texto) {
    // A second call replaces the note; two labels with the same name would leave the lookup
    // ambiguous.
    if (QLabel* antigo = avisoListaVazia(lista))
        delete antigo;
    auto* aviso = new QLabel(texto, lista->viewport());
    aviso->setObjectName(QLatin1String(nomeAviso));
    aviso->setAlignment(Qt::AlignCenter);
    aviso->setWordWrap(true);
    aviso->setAttribute(Qt::WA_TransparentForMouseEvents);
    aviso->setGeometry(lista->viewport()->rect());
    aviso->hide();
    new Acompanhamento(lista, aviso);
    return aviso;
}

QLabel* avisoListaVazia(const QAbstractItemView* lista) {
    return lista && lista->viewport()
               ? lista->viewport()->findChild<QLabel*>(QLatin1String(nomeAviso), Qt::FindDirectChildrenOnly)
               : nullptr;
}

void listaAguardaBusca(QAbstractItemView* lista) {
    // The helper declares no meta-object of its own, so it is looked up as a plain QObject; its
    // name is what makes the static_cast valid.
    if (QLabel* aviso = avisoListaVazia(lista))
        if (auto* a =
                aviso->findChild<QObject*>(QLatin1String(nomeAcompanhamento), Qt::FindDirectChildrenOnly))
            static_cast<Acompanhamento*>(a)->aguardarBusca();
}
