#include "EstiloAplicacao.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>

namespace EstiloAplicacao {

QString folha() {
    QFile arquivo(QStringLiteral(":/estilo/Tarvelin.qss"));
    if (!arquivo.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(arquivo.readAll());
}

void aplicar(QApplication& app) {
    // The palette covers what the style sheet leaves to the style: backgrounds of plain widgets,
    // text, selections.
    QPalette paleta = app.palette();
    paleta.setColor(QPalette::Window, QColor(0xf3, 0xf5, 0xf9));
    paleta.setColor(QPalette::WindowText, QColor(0x1f, 0x2a, 0x44));
    paleta.setColor(QPalette::Text, QColor(0x1f, 0x2a, 0x44));
    paleta.setColor(QPalette::ButtonText, QColor(0x1f, 0x2a, 0x44));
    paleta.setColor(QPalette::Base, Qt::white);
    paleta.setColor(QPalette::AlternateBase, QColor(0xf3, 0xf6, 0xfb));
    paleta.setColor(QPalette::Highlight, QColor(0x1f, 0x6f, 0xd1));
    paleta.setColor(QPalette::HighlightedText, Qt::white);
    paleta.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa0, 0xa8, 0xb8));
    paleta.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa0, 0xa8, 0xb8));
    paleta.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xa0, 0xa8, 0xb8));
    app.setPalette(paleta);
    app.setStyleSheet(folha());
}

void linhas(QTableView* grade) {
    grade->ensurePolished();
    QStyleOptionViewItem opcao;
    opcao.initFrom(grade);
    const int altura =
        grade->style()->sizeFromContents(QStyle::CT_ItemViewItem, &opcao, QSize(), grade).height();
    // An empty item measured by a style without the sheet's rule is a few pixels high: no row.
    if (altura >= grade->fontMetrics().height())
        grade->verticalHeader()->setDefaultSectionSize(altura);
}

} // namespace EstiloAplicacao
