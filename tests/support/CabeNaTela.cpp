#include "CabeNaTela.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <utility>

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

// What a window manager's title bar takes beside the title: the window's icon and its three
// buttons, each about as wide as the bar is high, and the bar's own margins.
constexpr int botoesDoTitulo = 4 * 24 + 16;
// Text closer than this to the window's left edge reads as touching it.
constexpr int margemMinimaTexto = 4;

// The least a horizontal scroll bar of `area` must scroll to be worth its room: a column of a grid
// or tree (its narrowest shown one), else a few characters.
int menorRolagemUtil(const QAbstractScrollArea* area) {
    const QHeaderView* cabecalho = nullptr;
    if (const auto* grade = qobject_cast<const QTableView*>(area))
        cabecalho = grade->horizontalHeader();
    else if (const auto* arvore = qobject_cast<const QTreeView*>(area))
        cabecalho = arvore->header();
    int menor = area->fontMetrics().averageCharWidth() * 4;
    if (cabecalho) {
        for (int c = 0; c < cabecalho->count(); ++c)
            if (!cabecalho->isSectionHidden(c) && cabecalho->sectionSize(c) > 0)
                menor = std::min(menor, cabecalho->sectionSize(c));
    }
    return menor;
}

// How far a label's text stands in from the side it is aligned to.
int recuo(const QLabel* rotulo) {
    if (rotulo->indent() >= 0)
        return rotulo->indent();
    return rotulo->frameWidth() > 0 ? rotulo->fontMetrics().horizontalAdvance(u'x') / 2 : 0;
}

// Where the first character of a left-aligned label is drawn, in the window's coordinates.
int inicioDoTexto(const QLabel* rotulo, const QWidget* janela) {
    return rotulo->mapTo(janela, QPoint(rotulo->contentsRect().left() + rotulo->margin() + recuo(rotulo), 0))
        .x();
}

// Where a label draws its picture or its text, in the window's coordinates: the picture's or the
// text's own size placed in the label as its alignment, margin and indent place it.
QRect areaDesenhada(const QLabel* rotulo, const QWidget* janela) {
    QRect dentro = rotulo->contentsRect().adjusted(rotulo->margin(), rotulo->margin(), -rotulo->margin(),
                                                   -rotulo->margin());
    QSize tamanho;
    if (!rotulo->pixmap().isNull()) {
        tamanho = rotulo->pixmap().deviceIndependentSize().toSize();
    } else {
        if (rotulo->alignment() & Qt::AlignLeft)
            dentro.setLeft(dentro.left() + recuo(rotulo));
        else if (rotulo->alignment() & Qt::AlignRight)
            dentro.setRight(dentro.right() - recuo(rotulo));
        const int quebra = rotulo->wordWrap() ? int(Qt::TextWordWrap) : 0;
        tamanho = rotulo->fontMetrics()
                      .boundingRect(dentro, int(rotulo->alignment()) | quebra, rotulo->text())
                      .size();
    }
    const QRect r = QStyle::alignedRect(rotulo->layoutDirection(), rotulo->alignment(), tamanho, dentro);
    return QRect(rotulo->mapTo(janela, r.topLeft()), r.size());
}

// The room between two areas, 0 where they touch or overlap.
double distancia(const QRect& a, const QRect& b) {
    const int dx = std::max({0, b.x() - (a.x() + a.width()), a.x() - (b.x() + b.width())});
    const int dy = std::max({0, b.y() - (a.y() + a.height()), a.y() - (b.y() + b.height())});
    return std::hypot(dx, dy);
}

// A legend's picture and its text, paired by their names: the text "txtImgX" or "txtX" is the
// caption of the picture "imgX".
QList<std::pair<const QLabel*, const QLabel*>> legendas(const QWidget* janela) {
    QList<std::pair<const QLabel*, const QLabel*>> out;
    for (const QLabel* texto : janela->findChildren<QLabel*>()) {
        const QString nome = texto->objectName();
        if (!nome.startsWith(QLatin1String("txt")) || !texto->isVisible() || texto->window() != janela ||
            texto->text().trimmed().isEmpty())
            continue;
        const QString resto = nome.mid(3);
        const QString figura =
            QStringLiteral("img") + (resto.startsWith(QLatin1String("Img")) ? resto.mid(3) : resto);
        for (const QLabel* f : janela->findChildren<QLabel*>(figura))
            if (f->isVisible() && f->window() == janela && !f->pixmap().isNull())
                out.append(std::pair<const QLabel*, const QLabel*>(f, texto));
    }
    return out;
}

} // namespace

QStringList legendasForaDoPar(const QWidget* janela) {
    QStringList out;
    // A text as far from the next picture as from its own pairs them by chance: every other picture
    // of the legend stands farther from it than its own.
    const auto pares = legendas(janela);
    for (const auto& [figura, texto] : pares) {
        const QRect areaTexto = areaDesenhada(texto, janela);
        const double propria = distancia(areaTexto, areaDesenhada(figura, janela));
        for (const auto& par : pares) {
            const QLabel* outra = par.first;
            if (outra == figura)
                continue;
            const double d = distancia(areaTexto, areaDesenhada(outra, janela));
            if (d <= propria)
                out << QStringLiteral("%1: legenda \"%2\" tão ou mais perto da figura %3 (%4 px) que da sua, "
                                      "%5 (%6 px)")
                           .arg(nomeDe(texto), texto->text(), outra->objectName())
                           .arg(qRound(d))
                           .arg(figura->objectName())
                           .arg(qRound(propria));
        }
    }
    return out;
}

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
    // The title the window manager draws above the window, whole beside its buttons.
    if (!janela->windowFlags().testFlag(Qt::FramelessWindowHint) && !janela->windowTitle().isEmpty()) {
        QFont fonte = janela->font();
        fonte.setBold(true);
        const int precisa = QFontMetrics(fonte).horizontalAdvance(janela->windowTitle()) + botoesDoTitulo;
        if (janela->width() < precisa)
            out << QStringLiteral("título \"%1\" cortado (%2 < %3)")
                       .arg(janela->windowTitle())
                       .arg(janela->width())
                       .arg(precisa);
    }
    out << legendasForaDoPar(janela);
    for (const QWidget* w : janela->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != janela)
            continue;
        // A page's tabs: every caption whole (the chosen one in bold, as it is drawn), none behind the
        // scroll arrows.
        if (const auto* abas = qobject_cast<const QTabBar*>(w)) {
            QFont negrito = abas->font();
            negrito.setBold(true);
            bool setas = false;
            for (const QAbstractButton* b : abas->findChildren<QAbstractButton*>())
                setas = setas || b->isVisible();
            for (int i = 0; i < abas->count(); ++i) {
                const QRect r = abas->tabRect(i);
                const int texto = QFontMetrics(i == abas->currentIndex() ? negrito : abas->font())
                                      .horizontalAdvance(abas->tabText(i));
                if (abas->isTabVisible(i) && (setas || !abas->rect().contains(r) || r.width() < texto))
                    out << QStringLiteral("%1: aba \"%2\" cortada (%3 px à vista, texto %4)")
                               .arg(nomeDe(abas), abas->tabText(i))
                               .arg(abas->rect().intersected(r).width())
                               .arg(texto);
            }
        }
        // A scroll bar that scrolls a sliver hides that sliver and shows nothing new (a list that
        // scrolls by whole columns counts columns, never slivers).
        const bool porColuna = (qobject_cast<const QTableView*>(w) || qobject_cast<const QTreeView*>(w)) &&
                               static_cast<const QAbstractItemView*>(w)->horizontalScrollMode() ==
                                   QAbstractItemView::ScrollPerItem;
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w); area && !porColuna) {
            const QScrollBar* barra = area->horizontalScrollBar();
            const int rolagem = barra->maximum() - barra->minimum();
            if (barra->isVisible() && rolagem > 0 && rolagem < menorRolagemUtil(area))
                out << QStringLiteral("%1: barra de rolagem horizontal que rola só %2 px")
                           .arg(nomeDe(w))
                           .arg(rolagem);
        }
        if (parteDeOutro(w, janela))
            continue;
        // A field's prompt whole in its field.
        if (const auto* campo = qobject_cast<const QLineEdit*>(w);
            campo && !campo->placeholderText().isEmpty()) {
            // A field's size hint is room for 17 "x" plus its frame and margins: what is left of
            // its width for text is its width less those.
            const int folga = campo->width() - campo->sizeHint().width() +
                              campo->fontMetrics().horizontalAdvance(u'x') * 17;
            const int precisa = campo->fontMetrics().horizontalAdvance(campo->placeholderText());
            if (folga < precisa)
                out << QStringLiteral("%1: dica \"%2\" cortada (%3 < %4)")
                           .arg(nomeDe(campo), campo->placeholderText())
                           .arg(folga)
                           .arg(precisa);
        }
        // A text of the window kept off its left edge.
        if (const auto* rotulo = qobject_cast<const QLabel*>(w);
            rotulo && !rotulo->text().trimmed().isEmpty() && (rotulo->alignment() & Qt::AlignLeft) &&
            inicioDoTexto(rotulo, janela) < margemMinimaTexto)
            out << QStringLiteral("%1: texto \"%2\" encostado na borda esquerda")
                       .arg(nomeDe(rotulo), rotulo->text());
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

QStringList cobertoPeloAviso(const QWidget* aviso) {
    QStringList out;
    const QWidget* janela = aviso->parentWidget();
    const QRect r(aviso->pos(), aviso->size());
    for (const QWidget* w : janela->findChildren<QWidget*>()) {
        if (w == aviso || aviso->isAncestorOf(w) || !w->isVisible() || parteDeOutro(w, janela))
            continue;
        const QRect em(w->mapTo(janela, QPoint()), w->size());
        if (const auto* lista = qobject_cast<const QAbstractItemView*>(w)) {
            const QAbstractItemModel* m = lista->model();
            for (int linha = 0; m && linha < m->rowCount(); ++linha) {
                QRect celula;
                for (int c = 0; c < m->columnCount() && !celula.isValid(); ++c)
                    celula = lista->visualRect(m->index(linha, c));
                celula = celula.intersected(lista->viewport()->rect());
                if (celula.isEmpty())
                    continue;
                const QRect naJanela(lista->viewport()->mapTo(janela, QPoint(0, celula.top())),
                                     QSize(lista->viewport()->width(), celula.height()));
                if (naJanela.intersects(r)) {
                    out << QStringLiteral("%1: linha %2").arg(nomeDe(lista)).arg(linha + 1);
                    break;
                }
            }
            continue;
        }
        const auto* rotulo = qobject_cast<const QLabel*>(w);
        const bool conta = (rotulo && (!rotulo->text().trimmed().isEmpty() || !rotulo->pixmap().isNull())) ||
                           qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
                           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
        if (conta && em.intersects(r))
            out << (rotulo ? QStringLiteral("%1 \"%2\"").arg(nomeDe(w), rotulo->text()) : nomeDe(w));
    }
    return out;
}
