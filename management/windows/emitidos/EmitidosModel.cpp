/*
 * Turns the raw field values of an issued-documents table into what a grid cell shows: text, text
 * colour, bold and a small image. data() formats amounts and dates itself and asks papel() for the
 * coded state columns; whatever neither handles goes to the base model. The unformatted value
 * stays available under Qt::EditRole, which lets a caller sort by value and not by the displayed
 * text.
 */
#include "EmitidosModel.h"

#include "GerenciarModel.h"

#include <QFont>
#include <QLocale>

namespace {

constexpr QRgb preto = 0xFF000000;
constexpr QRgb vermelho = 0xFFDE250F;
constexpr QRgb cinza = 0xFF616161;

} // namespace

EmitidosModel::EmitidosModel(TFDMemTable& tabela, QList<TFDMemTableColuna> colunas, Lista lista,
                             QObject* parent)
    : TFDMemTableModel(tabela, std::move(colunas), parent)
    , m_lista(lista) {}

// An invalid QVariant means "no rule here", and data() then decides whether to fall back to the
// base model.
QVariant EmitidosModel::papel(const QString& campo, const QString& valor, int role) const {
    const bool nfe = m_lista == Lista::NFe;
    if (campo == (nfe ? QLatin1String("NFSAIDA_SITUACAO") : QLatin1String("CTESAIDA_SITUACAO"))) {
        static const QStringList nfeTextos{QStringLiteral("Autorizada"), QStringLiteral("Cancelada"),
                                           QStringLiteral("Denegada")};
        static const QStringList cteTextos{QStringLiteral("Autorizado"), QStringLiteral("Cancelado"),
                                           QStringLiteral("Denegado")};
        static const QList<QRgb> cores{preto, vermelho, cinza};
        // The position of the code picks both text and colour, so the three lists must keep the
        // same order: "2" gives index 1, hence "Cancelada" in red.
        const int i = QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}.indexOf(
            valor.trimmed());
        // An unknown code shows as blank; a valid empty string stops data() from falling back to
        // the raw code.
        if (i < 0)
            return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
        if (role == Qt::DisplayRole)
            return (nfe ? nfeTextos : cteTextos)[i];
        if (role == PapelGerenciar::CorTexto)
            return QVariant::fromValue<uint>(cores[i]);
        if (role == PapelGerenciar::Negrito)
            return true;
        return {};
    }
    if (nfe && campo == QLatin1String("NFSAIDA_SIT_NF_VESK")) {
        // The firm's state of the note: 2 "alert" pending validation, 3 "check" booked.
        const int imagem = valor == QLatin1String("P") ? 2 : valor == QLatin1String("C") ? 3 : -1;
        // Blank text hides the stored letter, leaving the image alone in the cell.
        if (role == Qt::DisplayRole)
            return QString();
        if (role == PapelGerenciar::Imagem && imagem >= 0)
            return imagem;
    }
    return {};
}

QVariant EmitidosModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const QString nome = campo(index.column());
    if (nome == QLatin1String("NFSAIDA_VALOR") || nome == QLatin1String("CTESAIDA_VALOR_TOTAL")) {
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::DisplayRole) {
            // Brazilian format with two decimals, 1234.5 becoming "1.234,50"; a null stays blank
            // and does not turn into "0,00".
            const QVariant valor = TFDMemTableModel::data(index, Qt::EditRole);
            return valor.isNull()
                       ? QString()
                       : QLocale(QLocale::Portuguese, QLocale::Brazil).toString(valor.toDouble(), 'f', 2);
        }
    }
    if (role == Qt::DisplayRole &&
        (nome == QLatin1String("NFSAIDA_DATA_EMISSAO") || nome == QLatin1String("NFSAIDA_DATA_HORA"))) {
        const QVariant valor = TFDMemTableModel::data(index, Qt::EditRole);
        return valor.isNull() ? QString() : valor.toDateTime().toString(QStringLiteral("dd/MM/yyyy"));
    }
    const QString valor = TFDMemTableModel::data(index, Qt::EditRole).toString();
    if (role == Qt::DisplayRole || role == PapelGerenciar::Imagem || role == PapelGerenciar::CorTexto ||
        role == PapelGerenciar::Negrito) {
        const QVariant p = papel(nome, valor, role);
        // For the painting roles even an invalid answer is final, while a display request without
        // a rule goes on to the base model.
        if (p.isValid() || role != Qt::DisplayRole)
            return p;
    }
    // The standard font and foreground roles are derived from the same rules, so views without the
    // custom delegate look alike.
    if (role == Qt::FontRole && papel(nome, valor, PapelGerenciar::Negrito).toBool()) {
        QFont f;
        f.setBold(true);
        return f;
    }
    if (role == Qt::ForegroundRole) {
        const QVariant c = papel(nome, valor, PapelGerenciar::CorTexto);
        if (c.isValid())
            return QColor::fromRgba(c.toUInt());
    }
    return TFDMemTableModel::data(index, role);
}
