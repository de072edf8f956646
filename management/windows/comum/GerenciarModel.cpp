/*
 * Turns the rows of an in-memory table into grid cells whose look depends on the field name, the
 * raw value and the kind of list. A request enters data(), which answers the check column from a
 * copy of the ticks and passes most painting roles to papel(); what papel() leaves open goes to
 * the base model. Ticks live both in the table and in m_selecao: gravarSelecao() writes the two
 * together, and lerSelecao() rebuilds the copy after a reload. Pictures are drawn by code from an
 * index, so papel() deals only in numbers.
 */
#include "GerenciarModel.h"

#include <QFont>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace {

const QString selecionar = QStringLiteral("selecionar");

struct Cor {
    const char* valor;
    QRgb cor;
};

// Compares the whole text, case included, and the first match wins. An empty result means that the
// cell keeps the grid's own colour and, through papel(), normal weight.
std::optional<QRgb> corDe(const QString& valor, std::initializer_list<Cor> cores) {
    for (const Cor& c : cores)
        if (valor == QString::fromUtf8(c.valor))
            return c.cor;
    return std::nullopt;
}

} // namespace

namespace ImagensGerenciar {

// The pixmap starts out transparent, so an index without a case comes back as an invisible picture
// of the asked size.
QPixmap imagem(int indice, int lado) {
    QPixmap p(lado, lado);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // One pixel is left free on each side so that the smoothed edge of the circle is not cut off:
    // a side of 18 gives a 16 by 16 circle.
    const QRectF r(1, 1, lado - 2, lado - 2);
    const auto circulo = [&](QColor cor) {
        g.setPen(Qt::NoPen);
        g.setBrush(cor);
        g.drawEllipse(r);
    };
    const auto marca = [&](QColor cor, const QString& texto) {
        g.setPen(cor);
        QFont f = g.font();
        f.setBold(true);
        // Multiplying first matters in integer arithmetic: 18 * 2 / 3 gives 12, while 2 / 3 alone
        // would be 0.
        f.setPixelSize(lado * 2 / 3);
        g.setFont(f);
        g.drawText(r, Qt::AlignCenter, texto);
    };
    // Indices 0 to 3 and 6 to 9 share their drawings in pairs, so 2 and 8 look the same.
    switch (indice) {
    case 0:
    case 6: // like up
        circulo(QColor(0xFF21AC04));
        marca(Qt::white, QStringLiteral("▲"));
        break;
    case 1:
    case 7: // like down
        circulo(QColor(0xFFDE250F));
        marca(Qt::white, QStringLiteral("▼"));
        break;
    case 2:
    case 8: // alert
        circulo(QColor(0xFFE07D05));
        marca(Qt::white, QStringLiteral("!"));
        break;
    case 3:
    case 9: // check
        circulo(QColor(0xFF2677EB));
        marca(Qt::white, QStringLiteral("✓"));
        break;
    case 10: // waiting to be sent
        circulo(QColor(0xFF9E9E9E));
        marca(Qt::white, QStringLiteral("…"));
        break;
    case 4: // additional information
        circulo(QColor(0xFF616161));
        marca(Qt::white, QStringLiteral("i"));
        break;
    case 5: { // car: the service taker
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0xFF2677EB));
        g.drawRoundedRect(QRectF(1, lado * 0.35, lado - 2, lado * 0.4), 2, 2);
        g.drawRect(QRectF(lado * 0.2, lado * 0.15, lado * 0.5, lado * 0.3));
        // The wheels come last so that they cover the lower edge of the body: with a side of 18
        // the body ends at 13.5 and the wheels reach from about 11.2 to 15.8.
        g.setBrush(QColor(0xFF303030));
        g.drawEllipse(QRectF(lado * 0.12, lado * 0.62, lado * 0.26, lado * 0.26));
        g.drawEllipse(QRectF(lado * 0.62, lado * 0.62, lado * 0.26, lado * 0.26));
        break;
    }
    case 11: // cost centre missing
        circulo(QColor(0xFFDE250F));
        marca(Qt::white, QStringLiteral("C"));
        break;
    case 12: // cost centre given
        circulo(QColor(0xFF21AC04));
        marca(Qt::white, QStringLiteral("C"));
        break;
    case 13: // use complete
        circulo(QColor(0xFF21AC04));
        marca(Qt::white, QStringLiteral("U"));
        break;
    case 14: // use pending
        circulo(QColor(0xFFB56DF8));
        marca(Qt::white, QStringLiteral("U"));
        break;
    default:
        break;
    }
    return p;
}

} // namespace ImagensGerenciar

GerenciarModel::GerenciarModel(TFDMemTable& tabela, QList<TFDMemTableColuna> colunas, Lista lista,
                               QObject* parent)
    : TFDMemTableModel(tabela, std::move(colunas), parent)
    , m_lista(lista) {
    // Must be known before lerSelecao() runs below, which reads the ticks from this column.
    m_colunaSelecionar = coluna(selecionar);
    // A column whose base header is just its field name has no title of its own. It is noted here
    // so that headerData() can show it blank; the base method is called by name to get the text
    // before that blanking.
    for (int c = 0; c < columnCount(); ++c)
        if (TFDMemTableModel::headerData(c, Qt::Horizontal).toString() == campo(c))
            m_semTitulo << c;
    lerSelecao();
}

QVariant GerenciarModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_semTitulo.contains(section))
        return QString();
    return TFDMemTableModel::headerData(section, orientation, role);
}

// The cost-centre picture is worked out at each request, so a change only has to make the views
// ask again. With no rows there is no last cell to name in the signal.
void GerenciarModel::setUsaCentroCusto(bool usa) {
    if (usa == m_usaCentroCusto)
        return;
    m_usaCentroCusto = usa;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// The base reloads first, because lerSelecao() sizes its copy by the new row count and reads the
// new rows.
void GerenciarModel::recarregar() {
    TFDMemTableModel::recarregar();
    lerSelecao();
}

void GerenciarModel::lerSelecao() {
    // Every row starts unticked and stays so when the table is closed or lacks the field.
    m_selecao.assign(static_cast<size_t>(rowCount()), false);
    TFDMemTable& t = tabela();
    TField* campo = t.Active() ? t.FindField(selecionar) : nullptr;
    if (!campo)
        return;
    // Reads through the base model, since this class's own data() would answer the check column
    // from m_selecao, the very copy being filled.
    for (int r = 0; r < rowCount(); ++r)
        m_selecao[static_cast<size_t>(r)] =
            TFDMemTableModel::data(index(r, m_colunaSelecionar), Qt::EditRole).toBool();
}

// Writes one tick to the table and then to the copy. The row must exist, as the copy is indexed
// without a check here. No signal is sent; the callers do that, which lets selecionarTodos()
// announce all rows at once.
void GerenciarModel::gravarSelecao(int linha, bool marcar) {
    TFDMemTable& t = tabela();
    if (!t.Active() || !t.FindField(selecionar))
        return;
    // Model rows count from 0 and records from 1, so row 0 is record 1. This moves the table's
    // current record, and it is not put back afterwards.
    t.SetRecNo(linha + 1);
    t.Edit();
    t.FieldByName(selecionar)->SetValue(marcar);
    t.Post();
    m_selecao[static_cast<size_t>(linha)] = marcar;
}

void GerenciarModel::selecionarTodos(bool marcar) {
    for (int r = 0; r < rowCount(); ++r)
        gravarSelecao(r, marcar);
    if (rowCount() > 0 && m_colunaSelecionar >= 0)
        Q_EMIT dataChanged(index(0, m_colunaSelecionar), index(rowCount() - 1, m_colunaSelecionar));
}

// A row outside the copy counts as not selected, so callers may ask about any number.
bool GerenciarModel::selecionado(int linha) const {
    return linha >= 0 && linha < static_cast<int>(m_selecao.size()) && m_selecao[static_cast<size_t>(linha)];
}

Qt::ItemFlags GerenciarModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = TFDMemTableModel::flags(index);
    if (index.isValid() && index.column() == m_colunaSelecionar)
        f |= Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
    return f;
}

// Accepts a tick from a check box or a plain boolean from an editor, and refuses other columns and
// roles. For the check role only Qt::Checked ticks the row; a partial state clears it.
bool GerenciarModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != m_colunaSelecionar ||
        (role != Qt::CheckStateRole && role != Qt::EditRole))
        return false;
    // A cleared value counts as not selected.
    const bool marcar = role == Qt::CheckStateRole ? value.toInt() == Qt::Checked : value.toBool();
    gravarSelecao(index.row(), marcar);
    Q_EMIT dataChanged(index, index);
    return true;
}

QVariant GerenciarModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (index.column() == m_colunaSelecionar) {
        if (role == Qt::CheckStateRole)
            return selecionado(index.row()) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return selecionado(index.row());
        // Keeps the boolean's text from appearing next to the check box.
        if (role == Qt::DisplayRole)
            return {};
        return TFDMemTableModel::data(index, role);
    }
    const QString nome = campo(index.column());
    // An amount of 1234.5 is shown as 1.234,50, and a null one as blank rather than 0,00. Other
    // roles fall through, so the edit role still gives the unformatted value.
    if (nome == QLatin1String("NFE_VALOR") && (role == Qt::DisplayRole || role == Qt::TextAlignmentRole)) {
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        // Money as the firm's people read it: thousands grouped, two decimals.
        const QVariant valor = TFDMemTableModel::data(index, Qt::EditRole);
        return valor.isNull()
                   ? QString()
                   : QLocale(QLocale::Portuguese, QLocale::Brazil).toString(valor.toDouble(), 'f', 2);
    }
    if (role == Qt::DisplayRole || role == PapelGerenciar::Imagem || role == PapelGerenciar::CorTexto ||
        role == PapelGerenciar::Negrito || role == Qt::TextAlignmentRole || role == Qt::DecorationRole) {
        const QString valor = TFDMemTableModel::data(index, Qt::EditRole).toString();
        // The decoration role is asked as the picture role and turned into a pixmap below, so a
        // view without the special delegate gets the same picture.
        const QVariant p = papel(nome, valor, role == Qt::DecorationRole ? PapelGerenciar::Imagem : role);
        if (role == Qt::DecorationRole)
            return p.isValid() ? QVariant(ImagensGerenciar::imagem(p.toInt())) : QVariant();
        // Only the display role falls back to the base text when papel() has no answer. An icon
        // column answers with an empty string, which is still a valid value, so its code is not
        // shown.
        if (p.isValid() || role != Qt::DisplayRole)
            return p;
    }
    // The standard font and foreground roles are derived from the grid's own roles, so both ways
    // of asking agree.
    if (role == Qt::FontRole &&
        papel(nome, TFDMemTableModel::data(index, Qt::EditRole).toString(), PapelGerenciar::Negrito)
            .toBool()) {
        QFont f;
        f.setBold(true);
        return f;
    }
    if (role == Qt::ForegroundRole) {
        const QVariant c =
            papel(nome, TFDMemTableModel::data(index, Qt::EditRole).toString(), PapelGerenciar::CorTexto);
        if (c.isValid())
            return QColor::fromRgba(c.toUInt());
    }
    return TFDMemTableModel::data(index, role);
}

// How a cell of the list is painted: its picture, its colour, bold, its alignment. For the display
// role, an icon column has no text of its own.
QVariant GerenciarModel::papel(const QString& campo, const QString& valor, int role) const {
    const bool nfe = m_lista == Lista::NFe;
    // Answers for an icon column. Without an index the cell has no picture, but its text stays
    // hidden and its alignment centred.
    const auto imagem = [&](std::optional<int> i) -> QVariant {
        if (role == PapelGerenciar::Imagem)
            return i ? QVariant(*i) : QVariant();
        if (role == Qt::DisplayRole)
            return QString();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    };
    // Answers for a coloured text column. A known value is also bold: "Cancelada" in the NFe list
    // comes out red, bold and centred. An unknown one keeps only the alignment, and the display
    // role is left to the base text.
    const auto cor = [&](std::optional<QRgb> c, Qt::Alignment alinhamento) -> QVariant {
        if (role == PapelGerenciar::CorTexto)
            return c ? QVariant(static_cast<uint>(*c)) : QVariant();
        if (role == PapelGerenciar::Negrito)
            return c.has_value();
        if (role == Qt::TextAlignmentRole)
            return int(alinhamento | Qt::AlignVCenter);
        return {};
    };
    // The send state of the manifestation tab: waiting, rejected, registered; nothing while sending.
    if (campo == QLatin1String("Situacao_Temp"))
        return imagem(valor == QLatin1String("0")   ? std::optional<int>(10)
                      : valor == QLatin1String("2") ? std::optional<int>(8)
                      : valor == QLatin1String("3") ? std::optional<int>(9)
                                                    : std::nullopt);
    if (nfe && campo == QLatin1String("NFE_REL_PROD"))
        return imagem(valor == QLatin1String("S")   ? std::optional<int>(6)
                      : valor == QLatin1String("N") ? std::optional<int>(7)
                                                    : std::nullopt);
    // With cost centres in use only "0" counts as missing; any other value, even an empty one,
    // gets picture 12.
    if (nfe && campo == QLatin1String("CENTROCUSTO"))
        return imagem(!m_usaCentroCusto             ? std::nullopt
                      : valor == QLatin1String("0") ? std::optional<int>(11)
                                                    : std::optional<int>(12));
    if (nfe && campo == QLatin1String("TIPOITEM"))
        return imagem(valor == QLatin1String("0") ? 13 : 14);
    if (nfe && campo == QLatin1String("NFE_SIT_NF_VESK"))
        return imagem(valor == QLatin1String("P")   ? std::optional<int>(2)
                      : valor == QLatin1String("C") ? std::optional<int>(3)
                                                    : std::nullopt);
    // In the NFe list this field matches no rule and is shown as ordinary text.
    if (!nfe && campo == QLatin1String("NFE_TOMADOR_CTE"))
        return imagem(valor == QLatin1String("S") ? std::optional<int>(5) : std::nullopt);
    // The two lists spell the states with different endings, "Autorizada" against "Autorizado", so
    // each needs its own table for the exact comparison.
    if (campo == QLatin1String("NFSITUACAO"))
        return cor(
            nfe ? corDe(valor,
                        {{"Autorizada", 0xFF000000}, {"Cancelada", 0xFFDE250F}, {"Denegada", 0xFFE07D05}})
                : corDe(valor,
                        {{"Autorizado", 0xFF000000}, {"Cancelado", 0xFFDE250F}, {"Denegado", 0xFF616161}}),
            Qt::AlignHCenter);
    if (campo == QLatin1String("NFATUAL"))
        return cor(nfe ? corDe(valor, {{"Não Manifestada", 0xFFB56DF8},
                                       {"Ciência Operação", 0xFF21AC04},
                                       {"Desconhecimento", 0xFFDE250F},
                                       {"Operação não Realizada", 0xFF000000},
                                       {"Confirmada", 0xFF2677EB}})
                       : corDe(valor, {{"Não Manifestada", 0xFFB56DF8},
                                       {"Desacordo CT-e", 0xFF21AC04},
                                       {"Confirmado CT-e Vesk", 0xFF2677EB}}),
                   nfe ? Qt::AlignHCenter : Qt::AlignRight);
    // An invalid result tells data() that the field has no painting rule for this role.
    return {};
}
