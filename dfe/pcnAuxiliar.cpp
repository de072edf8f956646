/*
 * Answers questions about access keys and state codes, and converts dates and text to and from
 * their XML form. The key readers first strip all but the digits, then cut fixed 1-based
 * positions; ChaveAcessoValida combines them into one full check. Character-level work is left to
 * fiscaltext. The only shared state is the time-zone settings, which FusoHorarioParaXML reads as a
 * copy taken under a lock.
 */
#include "pcnAuxiliar.h"

#include "FiscalText.h"

#include <QTimeZone>

#include <array>
#include <memory>
#include <mutex>

namespace {

// Guards the pointer below, not the settings it points to: those are const and are replaced whole,
// never edited.
std::mutex fusoMutex;
std::shared_ptr<const TTimeZoneConf> fuso = std::make_shared<const TTimeZoneConf>();

// Positions are 1-based, as the layout of the key is told.
QString posicoes(const QString& digitos, int de, int ate) {
    // Positions 3 to 6 become mid(2, 4). A text that is too short gives a shorter or empty result,
    // which the numeric readers turn into 0 when nothing is left.
    return digitos.mid(de - 1, ate - de + 1);
}

} // namespace

TTimeZoneConf ConfiguracaoFusoHorario() {
    const std::lock_guard lock(fusoMutex);
    return *fuso;
}

void DefinirConfiguracaoFusoHorario(const TTimeZoneConf& conf) {
    // The new copy is built before the lock is taken, so readers wait only for the pointer swap.
    auto next = std::make_shared<const TTimeZoneConf>(conf);
    const std::lock_guard lock(fusoMutex);
    fuso = std::move(next);
}

QString SiglaUFDoCodigoIBGE(int codigo) {
    // 90 and 91 are codes of national bodies seated in the Federal District.
    if (codigo == 90 || codigo == 91)
        return QStringLiteral("DF");
    return fiscaltext::ufAbbreviation(codigo);
}

bool CodigoUFValido(int codigo) {
    return !SiglaUFDoCodigoIBGE(codigo).isEmpty();
}

bool SiglaUFValida(const QString& uf) {
    return uf == QLatin1String("EX") || fiscaltext::ufCode(uf) >= 0;
}

bool DigitoDaChave(const QString& texto, int& digito) {
    const QString d = fiscaltext::onlyDigits(texto);
    if (d.size() != 43)
        return false;
    digito = fiscaltext::mod11CheckDigit(d, 9);
    return true;
}

bool AnoMesValido(const QString& aamm) {
    if (aamm.size() != 4 || !fiscaltext::isDigits(aamm))
        return false;
    // Only the month is limited: "2412" passes, "2413" does not, and any two year digits are
    // accepted.
    const int mes = aamm.mid(2, 2).toInt();
    return mes >= 1 && mes <= 12;
}

QString ModeloDaChave(const QString& chave) {
    return posicoes(fiscaltext::onlyDigits(chave), 21, 22);
}

int CUFDaChave(const QString& chave) {
    return posicoes(fiscaltext::onlyDigits(chave), 1, 2).toInt();
}

int SerieDaChave(const QString& chave) {
    const QString d = fiscaltext::onlyDigits(chave);
    // Model 59 carries a nine-digit series at 23 to 31; for the others it is three digits, 23 to
    // 25.
    return (ModeloDaChave(d) == QLatin1String("59") ? posicoes(d, 23, 31) : posicoes(d, 23, 25)).toInt();
}

int TipoEmissaoDaChave(const QString& chave) {
    const QString d = fiscaltext::onlyDigits(chave);
    // In model 59 position 35 is not read as an emission type, and 0 is returned instead.
    return ModeloDaChave(d) == QLatin1String("59") ? 0 : posicoes(d, 35, 35).toInt();
}

// The issuer's slot is 14 digits wide, positions 7 to 20, and a CPF fills its last 11. Model,
// emission type and series decide which one is meant: model 55 with emission type 1 and series 920
// gives the 11-digit CPF, while series 1 gives the 14-digit CNPJ. The result's length tells the
// caller which it received.
QString CNPJCPFDaChave(const QString& chave) {
    const QString d = fiscaltext::onlyDigits(chave);
    const QString modelo = posicoes(d, 21, 22);
    const int forma = posicoes(d, 35, 35).toInt();
    const int serie = posicoes(d, 23, 25).toInt();
    const QString cnpj = posicoes(d, 7, 20);
    const QString cpf = posicoes(d, 10, 20);
    if (modelo == QLatin1String("55") || modelo == QLatin1String("65")) {
        // For emission type 3 the series is ignored and position 30 decides: "2" means CPF.
        if (forma == 3)
            return posicoes(d, 30, 30) == QLatin1String("2") ? cpf : cnpj;
        return serie >= 910 && serie <= 969 ? cpf : cnpj;
    }
    if (modelo == QLatin1String("57"))
        return forma == 3 ? cpf : cnpj;
    if (modelo == QLatin1String("58"))
        return serie >= 920 && serie <= 969 ? cpf : cnpj;
    return cnpj;
}

bool ChaveAcessoValida(const QString& chave) {
    const QString d = fiscaltext::onlyDigits(chave);
    if (!fiscaltext::hasAccessKeyForm(d))
        return false;
    int digito = -1;
    // The digit is recomputed from the first 43 and compared with the last, which sits at index
    // 43. The form check above has to come first, because this line indexes into the text.
    if (!DigitoDaChave(d.left(43), digito) || digito != d[43].unicode() - u'0')
        return false;
    if (!CodigoUFValido(d.left(2).toInt()) || !AnoMesValido(posicoes(d, 3, 6)))
        return false;
    const QString documento = CNPJCPFDaChave(d);
    // A length of 11 can only come from the CPF branch of CNPJCPFDaChave, so it selects the
    // matching check.
    return documento.size() == 11 ? CPFValido(documento) : CNPJValido(documento);
}

bool CNPJValido(const QString& cnpj) {
    return fiscaltext::isValidCnpj(cnpj);
}

bool CPFValido(const QString& cpf) {
    return fiscaltext::isValidCpf(cpf);
}

bool TextoNumericoValido(const QString& texto) {
    return fiscaltext::isDigits(texto);
}

QString InteiroParaTextoComZeros(qint64 valor, int tamanho) {
    // Padding never shortens, so the cut on the next line keeps the lowest digits: 7 at width 3
    // gives "007", 1234 gives "234".
    const QString s = QString::number(valor).rightJustified(tamanho, u'0');
    return s.right(tamanho);
}

QVariant EscolherVariant(bool condicao, const QVariant& seVerdadeiro, const QVariant& seFalso) {
    return condicao ? seVerdadeiro : seFalso;
}

QString DataHoraParaXML(const QDateTime& dataHora) {
    return dataHora.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

QString FusoHorarioParaXML(const QString& uf, const QDateTime& dataHora) {
    Q_UNUSED(uf);
    Q_UNUSED(dataHora); // the computer's offset now, whatever the date, as the services expect
    const TTimeZoneConf conf = ConfiguracaoFusoHorario();
    if (conf.ModoDeteccao == TTimeZoneModoDeteccao::tzManual)
        return conf.TimeZoneStr;
    // tzPCN (by state) is never chosen by this system; it falls back to the computer's offset.
    const int seconds = QDateTime::currentDateTime().offsetFromUtc();
    // The sign is written separately, so the division works on the absolute value: -12600 seconds
    // is 210 minutes, written "-03:30". Zero gives "+00:00".
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(QChar(seconds < 0 ? u'-' : u'+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString PrepararTextoXML(bool retirarEspacos, const QString& texto, bool retirarAcentos,
                         bool substituirQuebras, const QString& quebraLinha) {
    // The text stays Unicode: it is sent as UTF-8, so no character needs to be lost to a code page.
    QString s = retirarAcentos ? fiscaltext::removeAccents(texto) : texto;
    // Escaping precedes the line-break replacement, so markup passed in quebraLinha is inserted as
    // given.
    s = fiscaltext::escapeXml(s);
    // One pass only halves a run of spaces (four become two), hence the loop until no pair is
    // left.
    if (retirarEspacos)
        while (s.contains(QLatin1String("  ")))
            s.replace(QLatin1String("  "), QLatin1String(" "));
    if (substituirQuebras && !s.trimmed().isEmpty()) {
        // The pair goes first; otherwise "\r\n" would count as two breaks.
        s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        s.replace(u'\r', u'\n');
        if (quebraLinha != QLatin1String("\n"))
            s.replace(u'\n', quebraLinha);
    }
    return s.trimmed();
}

QString DecodificarTextoXML(const QString& texto) {
    QString s = texto;
    if (s.contains(QLatin1String("<![CDATA["))) {
        // Nine is the length of the opening mark. Text in a CDATA section is literal, so this
        // branch returns without decoding entities.
        s.replace(s.indexOf(QLatin1String("<![CDATA[")), 9, QString());
        const qsizetype end = s.indexOf(QLatin1String("]]>"));
        if (end >= 0)
            s.remove(end, 3);
        return s.trimmed();
    }
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&#39;"), QLatin1String("'"));
    // "&#xE7;": the character with that code; text that is not hex is kept as its digits.
    qsizetype at = 0;
    while ((at = s.indexOf(QLatin1String("&#x"), at, Qt::CaseInsensitive)) >= 0) {
        const qsizetype end = s.indexOf(u';', at + 3);
        // Without a closing semicolon the rest of the text is left as it is.
        if (end < 0)
            break;
        const QString hex = s.mid(at + 3, end - at - 3);
        bool ok = false;
        const uint code = hex.toUInt(&ok, 16);
        QString replacement = hex;
        if (ok && code > 0 && code <= 0x10FFFF) {
            const char32_t cp = code;
            replacement = QString::fromUcs4(&cp, 1);
        }
        s.replace(at, end - at + 1, replacement);
        // Moving past the replacement keeps it from being scanned again. Its size varies: a
        // character above U+FFFF takes two QChars, and rejected codes keep all their digits.
        at += replacement.size();
    }
    return s.trimmed();
}

bool TagNaLista(const QString& tag, const QString& lista) {
    // Empty entries must be skipped, since every tag starts with the empty text and would match.
    for (const QString& entry : lista.split(u'|', Qt::SkipEmptyParts))
        if (tag.startsWith(entry))
            return true;
    return false;
}

int PosicaoAPartirDe(const QString& sub, const QString& texto, int inicio) {
    // Searching "abcb" for "b" from 3 starts at index 2, finds index 3 and returns 4. The clamp
    // matters because Qt counts a negative start from the end.
    const qsizetype at = texto.indexOf(sub, std::max(0, inicio - 1));
    return at < 0 ? 0 : static_cast<int>(at) + 1;
}
