#pragma once

#include "EDocumentosModel.h"

#include <QStyledItemDelegate>

// Paints the items of the e-documents lists as cards and tells which part of an item was clicked:
// the receipt picture and the accessory of a lot, the view picture of an archived file.
class EDocumentosDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Regiao { Nenhuma, Item, Recibo, Acessorio, VisualizaDoc };

    explicit EDocumentosDelegate(EDocumentosModel::Lista lista, QObject* parent = nullptr);

    // Where each clickable part lies inside an item's rectangle (empty when the list has none).
    static QRect retangulo(EDocumentosModel::Lista lista, const QRect& item, Regiao regiao);
    static Regiao regiaoEm(EDocumentosModel::Lista lista, const QRect& item, const QPoint& ponto);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

Q_SIGNALS:
    void clicado(const QModelIndex& index, EDocumentosDelegate::Regiao regiao);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    EDocumentosModel::Lista m_lista;
};
