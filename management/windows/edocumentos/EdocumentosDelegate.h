#pragma once

#include "EdocumentosModel.h"

#include <QStyledItemDelegate>

// Paints the items of the e-documents lists as cards and tells which part of an item was clicked:
// the receipt picture and the accessory of a lot, the view picture of an archived file.
class EdocumentosDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Regiao { Nenhuma, Item, Recibo, Acessorio, VisualizaDoc };

    explicit EdocumentosDelegate(EdocumentosModel::Lista lista, QObject* parent = nullptr);

    // Where each clickable part lies inside an item's rectangle (empty when the list has none).
    static QRect retangulo(EdocumentosModel::Lista lista, const QRect& item, Regiao regiao);
    static Regiao regiaoEm(EdocumentosModel::Lista lista, const QRect& item, const QPoint& ponto);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

Q_SIGNALS:
    void clicado(const QModelIndex& index, EdocumentosDelegate::Regiao regiao);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    EdocumentosModel::Lista m_lista;
};
