/*
 * Builds the XML text of a request by appending to ArquivoFormatoXML, one tag at a time. wGrupo
 * opens and closes groups and keeps two running states, the indentation level in Opcoes and the
 * path of open tags in TagNivel; wCampo turns a QVariant into text by its type, checks it and
 * writes one element at the current level. Problems do not stop the writing: they go through
 * wAlerta into ListaDeAlertas together with TagNivel, so the caller must close groups in matching
 * order and look at the alerts afterwards. With Opcoes.SomenteValidar on, the checks run but no
 * text is added.
 */
#include "pcnGerador.h"

#include "FiscalText.h"
#include "pcnAuxiliar.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

namespace {

// wCampo compares its message with this text to decide whether to append the rejected value, so
// both places must use the same constant.
const QString nenhumValor = QStringLiteral("Nenhum valor informado");
const QString conteudoInvalido = QStringLiteral("Conteúdo inválido");

// The zero date (30/12/1899) and an invalid date both mean "no date".
bool semData(const QDate& d) {
    return !d.isValid() || d == QDate(1899, 12, 30);
}

// A QVariant of another type, such as a string, gives an invalid QDateTime, which semData then
// counts as no date. A bare time is put on the zero date so that it can be read back with time().
QDateTime comoDataHora(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    if (v.typeId() == QMetaType::QTime)
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    return QDateTime();
}

} // namespace

// The level can fall below zero, because wGrupo lowers it once more for tags in
// IgnorarTagIdentacao; the count of blanks is then held at zero. Level 2 with a size of 3 gives 6
// blanks.
QString TGerador::indentation() const {
    return Opcoes.IdentarXML ? QString(Opcoes.TamanhoIdentacao * std::max(0, Opcoes.NivelIdentacao), u' ')
                             : QString();
}

// The prefix goes after the slash of a closing tag: with the prefix "ds:", "/Reference" becomes
// "/ds:Reference".
QString TGerador::prefixed(const QString& tag) const {
    return tag.startsWith(u'/') ? u'/' + Prefixo + tag.mid(1) : Prefixo + tag;
}

void TGerador::wGrupo(const QString& TAG, const QString& ID, bool Identar) {
    const QString tag = prefixed(TAG);
    IDNivel = ID.toUpper();
    const bool fecha = tag.startsWith(u'/');
    if (!TagNaLista(tag, IgnorarTagNivel)) {
        if (!fecha) {
            TagNivel += u'<' + tag + u'>';
        } else if (tag.startsWith(QLatin1String("/det"))) {
            // Cuts the path back to the first tag that begins with "det", dropping whatever was
            // opened inside it. Searching for the exact opening tag would miss one that carries
            // attributes.
            const qsizetype at = TagNivel.indexOf(QLatin1String("<det"));
            if (at >= 0)
                TagNivel.truncate(at);
        } else {
            const QString abertura = u'<' + tag.mid(1) + u'>';
            const qsizetype at = TagNivel.indexOf(abertura);
            if (at >= 0)
                TagNivel.remove(at, abertura.size());
        }
    }
    // A closing tag steps back before it is written and an opening tag steps forward afterwards,
    // so the two line up. Identar must have the same value in both calls of a pair, or the level
    // drifts.
    if (fecha && Identar)
        --Opcoes.NivelIdentacao;
    if (TagNaLista(tag, IgnorarTagIdentacao))
        --Opcoes.NivelIdentacao;
    if (!Opcoes.SomenteValidar) {
        ArquivoFormatoXML += indentation() + u'<' + tag + u'>';
        if (Opcoes.IdentarXML)
            ArquivoFormatoXML += QLatin1String("\r\n");
    }
    if (!fecha && Identar)
        ++Opcoes.NivelIdentacao;
}

void TGerador::wCampo(TpcnTipoCampo Tipo, const QString& ID, const QString& TAG, int min, int max,
                      int ocorrencias, const QVariant& valor, const QString& Descricao, bool ParseTextoXML,
                      const QString& Atributo) {
    // A negative count switches the field off: it is neither checked nor written.
    if (ocorrencias < 0)
        return;
    const QString id = ID.trimmed();
    const QString tag = Prefixo + TAG.trimmed();
    const QString atributo = Atributo.trimmed();

    QString texto;
    bool vazio = false;
    const int decimais = CasasDecimais(Tipo);
    switch (Tipo) {
    case TpcnTipoCampo::tcStr:
        texto = valor.toString().trimmed();
        vazio = texto.isEmpty();
        break;
    case TpcnTipoCampo::tcStrOrig:
        texto = valor.toString();
        vazio = texto.isEmpty();
        break;
    case TpcnTipoCampo::tcNumStr:
        texto = valor.toString().trimmed();
        vazio = texto.isEmpty();
        // Zeros fill the text up to the minimum, so 7 with min 3 becomes 007 and passes the size
        // check below.
        if (!vazio)
            texto = texto.rightJustified(min, u'0');
        break;
    case TpcnTipoCampo::tcInt:
    case TpcnTipoCampo::tcInt64: {
        bool ok = false;
        qint64 n = valor.toLongLong(&ok);
        if (!ok)
            n = 0;
        if (Tipo == TpcnTipoCampo::tcInt)
            n = static_cast<qint32>(n);
        texto = QString::number(n).rightJustified(min, u'0');
        // Zero counts as empty only in an optional field, which is then left out; a required field
        // writes the zero.
        vazio = n == 0 && ocorrencias == 0;
        break;
    }
    case TpcnTipoCampo::tcEsp:
        texto = valor.toString().trimmed();
        vazio = texto.isEmpty();
        // Raises the alert but does not stop: the text still goes through the size checks and the
        // writing rules below.
        if (vazio || !fiscaltext::isDigits(texto))
            wAlerta(id, tag, Descricao, conteudoInvalido);
        break;
    case TpcnTipoCampo::tcDat:
    case TpcnTipoCampo::tcDatCFe:
    case TpcnTipoCampo::tcDatVcto:
    case TpcnTipoCampo::tcDatBol: {
        const QDate d = comoDataHora(valor).date();
        vazio = semData(d);
        const char* formato = Tipo == TpcnTipoCampo::tcDat       ? "yyyy-MM-dd"
                              : Tipo == TpcnTipoCampo::tcDatCFe  ? "yyyyMMdd"
                              : Tipo == TpcnTipoCampo::tcDatVcto ? "dd/MM/yyyy"
                                                                 : "ddMMyyyy";
        texto = vazio ? QString() : d.toString(QLatin1String(formato));
        break;
    }
    case TpcnTipoCampo::tcDatHor:
    case TpcnTipoCampo::tcDatHorCFe: {
        const QDateTime dt = comoDataHora(valor);
        vazio = semData(dt.date());
        texto = vazio ? QString()
                      : dt.toString(Tipo == TpcnTipoCampo::tcDatHor ? QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")
                                                                    : QStringLiteral("yyyyMMddHHmmss"));
        break;
    }
    case TpcnTipoCampo::tcHor:
    case TpcnTipoCampo::tcHorCFe: {
        const QDateTime dt = comoDataHora(valor);
        const QTime t = dt.isValid() ? dt.time() : QTime(0, 0);
        // Midnight counts as no time, so an optional field is left out and a required one becomes
        // an empty element.
        vazio = t == QTime(0, 0);
        texto =
            t.toString(Tipo == TpcnTipoCampo::tcHor ? QStringLiteral("HH:mm:ss") : QStringLiteral("HHmmss"));
        break;
    }
    case TpcnTipoCampo::tcBoolStr:
        texto = valor.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    default: { // the decimal types
        bool ok = false;
        double v = valor.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            v = 0;
        const bool inteiro = Opcoes.SuprimirDecimais && v == std::floor(v);
        texto = inteiro ? QString::number(static_cast<qint64>(v)) : fiscaltext::formatDecimal(v, decimais);
        texto.replace(u'.', Opcoes.DecimalChar);
        // The width grows by one for the separator: a text 1.50 with min 4 is padded to 01.50.
        // Both limits rise by one below, so that the size check uses the same measure.
        texto = texto.rightJustified(min + (Opcoes.SuprimirDecimais ? 0 : 1), u'0');
        vazio = v == 0 && ocorrencias == 0;
        if (!Opcoes.SuprimirDecimais) {
            ++min; // the separator counts in the sizes
            ++max;
        }
        break;
    }
    }

    QString mensagem;
    if (ocorrencias == 1 && vazio && min > 0)
        mensagem = nenhumValor;
    else if (!vazio && texto.size() < min)
        mensagem = QStringLiteral("Tamanho menor que o mínimo permitido");
    if (texto.size() > max)
        mensagem = QStringLiteral("Tamanho maior que o máximo permitido");
    // The alert quotes the value as the caller passed it, not the padded or formatted text.
    if (!mensagem.isEmpty() && mensagem != nenhumValor && !vazio)
        mensagem += QStringLiteral(" [") + valor.toString() + u']';
    if (!mensagem.isEmpty())
        wAlerta(id, tag, Descricao, mensagem);

    if (Opcoes.SomenteValidar)
        return;
    const QString abertura = atributo.isEmpty() ? tag : tag + u' ' + atributo;
    QString elemento;
    // An empty required field still yields its element, attributes included; an empty optional one
    // reaches the return below and leaves nothing in the text.
    if (ocorrencias == 1 && vazio) {
        elemento = Opcoes.TagVaziaNoFormatoResumido ? u'<' + abertura + QStringLiteral("/>")
                                                    : u'<' + abertura + QStringLiteral("></") + tag + u'>';
    } else if (ocorrencias == 1 || !vazio) {
        const QString conteudo = ParseTextoXML
                                     ? PrepararTextoXML(Opcoes.RetirarEspacos, texto, Opcoes.RetirarAcentos,
                                                        true, Opcoes.QuebraLinha)
                                     : texto;
        elemento = u'<' + abertura + u'>' + conteudo + QStringLiteral("</") + tag + u'>';
    } else {
        return;
    }
    ArquivoFormatoXML += indentation() + elemento;
    if (Opcoes.IdentarXML)
        ArquivoFormatoXML += QLatin1String("\r\n");
}

// One to 11 digits are taken as a CPF, other counts as a CNPJ. With PreencheZeros, 10 digits gain
// one leading zero as a CPF and 13 gain one as a CNPJ, while a required number without digits
// becomes 14 zeros.
void TGerador::wCampoCNPJCPF(const QString& ID1, const QString& ID2, const QString& CNPJCPF, bool obrigatorio,
                             bool PreencheZeros) {
    QString numero = fiscaltext::onlyDigits(CNPJCPF.trimmed());
    const qsizetype n = numero.size();
    const int ocorrencias = obrigatorio ? 1 : 0;
    if (n < 1 || n > 11) {
        if (PreencheZeros && (obrigatorio || n > 0) && n != 14)
            numero = numero.rightJustified(14, u'0');
        wCampo(TpcnTipoCampo::tcStr, ID1, QStringLiteral("CNPJ"), 0, 14, ocorrencias, numero);
        // n is the count before padding, so a number made of padding alone is not tested here.
        if (n > 0 && !CNPJValido(numero))
            wAlerta(ID1, QStringLiteral("CNPJ"), QStringLiteral("CNPJ"), conteudoInvalido);
    } else {
        if (PreencheZeros && n != 11)
            numero = numero.rightJustified(11, u'0');
        wCampo(TpcnTipoCampo::tcStr, ID2, QStringLiteral("CPF"), 0, 11, ocorrencias, numero);
        if (!CPFValido(numero))
            wAlerta(ID2, QStringLiteral("CPF"), QStringLiteral("CPF"), conteudoInvalido);
    }
    // Without padding a length such as 12 gets here; it adds one alert that names both ids, beside
    // any raised above.
    const qsizetype tamanho = numero.size();
    if (tamanho != 0 && tamanho != 11 && tamanho != 14)
        wAlerta(ID1 + u'-' + ID2, QStringLiteral("CNPJ-CPF"), QStringLiteral("CNPJ/CPF"), conteudoInvalido);
}

// With the default format, ID XS17, TAG DigestValue and description "Digest Value" give
// "ID:XS17/DigestValue(Digest Value) - " followed by the message, after the path of open tags. A
// blank message adds no line.
void TGerador::wAlerta(const QString& ID, const QString& TAG, const QString& Descricao,
                       const QString& Alerta) {
    if (Alerta.trimmed().isEmpty())
        return;
    QString linha = Opcoes.FormatoAlerta;
    linha.replace(QLatin1String("%TAGNIVEL%"), TagNivel);
    linha.replace(QLatin1String("%TAG%"), TAG);
    linha.replace(QLatin1String("%ID%"), ID);
    linha.replace(QLatin1String("%MSG%"), Alerta);
    linha.replace(QLatin1String("%DESCRICAO%"), Descricao.trimmed());
    ListaDeAlertas << linha;
}

// Appended as it stands, without escaping, indentation or line break, so the caller must pass
// well-formed text.
void TGerador::wTexto(const QString& Texto) {
    if (!Opcoes.SomenteValidar)
        ArquivoFormatoXML += Texto;
}
