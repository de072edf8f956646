#include "CabeNaTela.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTableView>

#include <algorithm>

namespace {

// What a window manager's title bar and a desktop panel take from the screen's height.
constexpr int barraDeTitulo = 40;

// Whether `w` can be seen whole inside `janela`: each parent holds it, except where a scroll area
// lets the user bring it into view.
bool alcancavel(const QWidget* w, const QWidget* janela) {
    QRect r = w->rect();
    const QWidget* filho = w;
    while (filho != janela) {
        const QWidget* pai = filho->parentWidget();
        if (!pai)
            return false;
        r.translate(filho->pos());
        const auto* area = qobject_cast<const QAbstractScrollArea*>(pai->parentWidget());
        if (area && area->viewport() == pai && qobject_cast<const QScrollArea*>(area)) {
            r = pai->rect(); // scrolled into view on demand
        } else if (!pai->rect().contains(r)) {
            return false;
        }
        filho = pai;
    }
    return true;
}

// A part of another control (a spin box's line edit, a view's header or corner button).
bool parteDeOutro(const QWidget* w, const QWidget* janela) {
    for (const QWidget* p = w->parentWidget(); p && p != janela; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QAbstractItemView*>(p))
            return true;
    return false;
}

QString nomeDe(const QWidget* w) {
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

const QRegularExpression pareceData(QStringLiteral("^\\d{2}/\\d{2}/\\d{4}"));

} // namespace

QStringList problemasNaTela(const QWidget* janela) {
    QStringList out;
    const QRect tela = janela->screen()->availableGeometry();
    const QSize moldura = janela->frameGeometry().size();
    const QSize minimo = janela->minimumSizeHint().expandedTo(janela->minimumSize());
    const QSize ocupa = janela->isMaximized() ? minimo : janela->size();
    if (moldura.width() > tela.width() || moldura.height() > tela.height() ||
        ocupa.height() + barraDeTitulo > tela.height() || ocupa.width() > tela.width())
        out << QStringLiteral("janela %1x%2 (mínimo %3x%4) maior que a tela %5x%6")
                   .arg(janela->width())
                   .arg(janela->height())
                   .arg(minimo.width())
                   .arg(minimo.height())
                   .arg(tela.width())
                   .arg(tela.height());
    for (const QWidget* w : janela->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != janela || parteDeOutro(w, janela))
            continue;
        const bool controle = qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
                              qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
                              qobject_cast<const QAbstractItemView*>(w);
        if (controle && !alcancavel(w, janela))
            out << QStringLiteral("%1 fora da janela em %2,%3 %4x%5")
                       .arg(nomeDe(w))
                       .arg(w->mapTo(janela, QPoint()).x())
                       .arg(w->mapTo(janela, QPoint()).y())
                       .arg(w->width())
                       .arg(w->height());
        const auto* grade = qobject_cast<const QTableView*>(w);
        if (!grade || !grade->model())
            continue;
        const QHeaderView* cabecalho = grade->horizontalHeader();
        for (int c = 0; c < grade->model()->columnCount(); ++c) {
            if (grade->isColumnHidden(c) || cabecalho->sectionSize(c) == 0)
                continue;
            const QString titulo = grade->model()->headerData(c, Qt::Horizontal).toString();
            if (!cabecalho->isHidden() && cabecalho->sectionSize(c) < cabecalho->sectionSizeHint(c))
                out << QStringLiteral("%1: cabeçalho \"%2\" cortado (%3 < %4)")
                           .arg(nomeDe(grade), titulo)
                           .arg(cabecalho->sectionSize(c))
                           .arg(cabecalho->sectionSizeHint(c));
            const int linhas = std::min(grade->model()->rowCount(), 50);
            for (int r = 0; r < linhas; ++r) {
                const QString texto = grade->model()->index(r, c).data().toString();
                if (!pareceData.match(texto).hasMatch())
                    continue;
                const int precisa = grade->fontMetrics().horizontalAdvance(texto) + 6;
                if (grade->columnWidth(c) < precisa)
                    out << QStringLiteral("%1: data \"%2\" cortada em \"%3\" (%4 < %5)")
                               .arg(nomeDe(grade), texto, titulo)
                               .arg(grade->columnWidth(c))
                               .arg(precisa);
                break;
            }
        }
    }
    return out;
}
