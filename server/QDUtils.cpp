/*
 * Converts text between fixed forms for the rest of the program: SQL marks, document numbers,
 * padded fields, month names, digests, zipped files and enciphered passwords. The helpers build on
 * one another: the document check strips punctuation, refuses non-digits and then recomputes the
 * check digits through Modulo11. Questions about the machine are passed to the launcher object the
 * caller supplies. No result is kept between calls, so they can come in any order.
 */
#include "QDUtils.h"

#include "Exception.h"
#include "FiscalText.h"
#include "Lancador.h"
#include "Zip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// Gives exactly two digits for 0 to 255, so 10 becomes "0A". The leading zero matters because the
// decipher step walks the text two characters at a time.
QString hexByte(int value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// Accented letters are left out on purpose of the range test: FormataTexto has to see them as
// something still to be folded.
bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Narrower than QChar::isDigit, which also accepts the digits of other scripts.
bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

// The three replacements may run in any order, since no mark contains a character that another one
// replaces. "5%/a" becomes "5(@)[&]a".
QString TQDUtils::adjustParameter(const QString& iParam) {
    QString s = iParam;
    s.replace(u'/', QLatin1String("[&]"));
    s.replace(u'#', QLatin1String("(&)"));
    s.replace(u'%', QLatin1String("(@)"));
    return s;
}

QString TQDUtils::RemoveCaracter(const QString& str, const QList<QChar>& Letra) {
    QString s = str;
    for (const QChar c : Letra)
        s.remove(c);
    return s;
}

// The length left after stripping picks the layout: 13 characters or more take the 14-digit one,
// fewer the 11-digit one. "12345678000195" gives "12.345.678/0001-95" and "12345678909" gives
// "123.456.789-09". The digits themselves are not checked here.
QString TQDUtils::MascaraCNPJ(const QString& CNPJ, bool Format) {
    const QString d = RemoveCaracter(CNPJ, {u'.', u',', u'-', u'/'});
    if (!Format)
        return d;
    if (d.size() > 12)
        return d.mid(0, 2) + u'.' + d.mid(2, 3) + u'.' + d.mid(5, 3) + u'/' + d.mid(8, 4) + u'-' +
               d.mid(12, 2);
    return d.mid(0, 3) + u'.' + d.mid(3, 3) + u'.' + d.mid(6, 3) + u'-' + d.mid(9, 2);
}

// The digit test runs before either helper, so they receive digits only. `Resto` selects the raw
// remainder instead of the check digit.
QString TQDUtils::Modulo11(const QString& Valor, int Base, bool Resto) {
    for (const QChar c : Valor)
        if (!isAsciiDigit(c))
            throw EConvertError(QStringLiteral("'%1' não é um valor inteiro válido").arg(c));
    return QString::number(Resto ? fiscaltext::mod11Remainder(Valor, Base)
                                 : fiscaltext::mod11CheckDigit(Valor, Base));
}

bool TQDUtils::ValidaCPF_CNPJ(const QString& iValue) {
    const QString v = RemoveCaracter(iValue, {u'.', u'/', u'-', u'*'}).trimmed();
    // Anything but digits is simply not a valid document.
    if (!isNumeric(v))
        return false;
    // CPF weights run from 10 down to 2 for the first digit and from 11 for the second, which also
    // covers the first. For 529.982.247-25 the sum 295 leaves 9 modulo 11, giving 2; then 347
    // leaves 6, giving 5.
    if (v.size() == 11) {
        const QString d1 = Modulo11(v.left(9), 10, false);
        const QString d2 = Modulo11(v.left(9) + d1, 11, false);
        return v == v.left(9) + d1 + d2;
    }
    // CNPJ weights cycle from 2 to 9, so the base stays 9 although the second pass is one digit
    // longer.
    if (v.size() == 14) {
        const QString d1 = Modulo11(v.left(12), 9, false);
        const QString d2 = Modulo11(v.left(12) + d1, 9, false);
        return v == v.left(12) + d1 + d2;
    }
    return false;
}

bool TQDUtils::isNumeric(const QString& val) {
    if (val.isEmpty())
        return false;
    for (const QChar c : val)
        if (!isAsciiDigit(c))
            return false;
    return true;
}

// Gives exactly `TamanhoDesejado` characters in upper case. "José" at width 6, filled with '*' on
// the right, becomes "JOSE**". Text that is too long is cut: "12345" at width 3 keeps "123" when
// filling on the right and "345" when filling on the left.
QString TQDUtils::FormataTexto(const QString& Texto, int TamanhoDesejado, QChar CaracterAcrescentar,
                               bool AcrescentarADireita) {
    QChar fill = CaracterAcrescentar;
    if (!(fill == u'#' || fill == u'*' || fill == u'-' || isAsciiDigit(fill) || isAsciiLetter(fill)))
        fill = u' ';

    static const QString punctuation = QStringLiteral("`~'\"!@#$%^&*()_-+=|/\\{}[]:;,.<>");
    QString text = Texto.toUpper().trimmed();
    // One character replaces one character, so the length holds for the padding below.
    // Upper-casing came first, which is why only the capital Latin-1 codes are tested: 'ã' arrives
    // as 'Ã' (195) and becomes 'A'.
    for (QChar& c : text) {
        if (c == u' ' || isAsciiDigit(c) || isAsciiLetter(c) || punctuation.contains(c))
            continue;
        const ushort code = c.unicode();
        if (code >= 192 && code <= 196)
            c = u'A';
        else if (code == 199)
            c = u'C';
        else if (code >= 200 && code <= 203)
            c = u'E';
        else if (code >= 204 && code <= 207)
            c = u'I';
        else if (code == 209)
            c = u'N';
        else if (code >= 210 && code <= 214)
            c = u'O';
        else if (code >= 217 && code <= 220)
            c = u'U';
        else
            c = u' ';
    }

    // A negative width counts as zero, and the padding never goes below zero when the text already
    // fills the field.
    const qsizetype n = std::max(0, TamanhoDesejado);
    const qsizetype pad = std::max<qsizetype>(0, n - text.size());
    const QString result =
        AcrescentarADireita ? text.left(n) + QString(pad, fill) : QString(pad, fill) + text.right(n);
    // The fill may be a lower-case letter, which was not upper-cased with the text.
    return result.toUpper();
}

// Accepts "3" and "03" alike; anything else, such as "003" or "13", gives a null string.
QString TQDUtils::getNomeMes(const QString& iNumero) {
    static const char* const names[] = {"Janeiro",  "Fevereiro", "Março",    "Abril",
                                        "Maio",     "Junho",     "Julho",    "Agosto",
                                        "Setembro", "Outubro",   "Novembro", "Dezembro"};
    const QString n = iNumero;
    for (int m = 1; m <= 12; ++m)
        if (n == QString::number(m) || (m < 10 && n == u'0' + QString::number(m)))
            return QString::fromUtf8(names[m - 1]);
    return QString();
}

// Characters beyond ASCII are hashed as '?', so "São" is digested as "S?o". Hashing UTF-8 instead
// would change the digest of such texts and break comparison with stored ones.
QString TQDUtils::geraMD5(const QString& iTexto) {
    QByteArray ascii;
    ascii.reserve(iTexto.size());
    for (const QChar c : iTexto)
        ascii.append(c.unicode() < 128 ? static_cast<char>(c.unicode()) : '?');
    return QString::fromLatin1(QCryptographicHash::hash(ascii, QCryptographicHash::Md5).toHex().toUpper());
}

bool TQDUtils::CompactaArquivo(QByteArray& iStream, const QString& iArquivo, const QString& iPathTemp,
                               bool iApagaArquivo) {
    if (!QFileInfo::exists(iArquivo))
        return false;
    const QString archive = QDir(iPathTemp).filePath(QFileInfo(iArquivo).fileName() + QLatin1String(".rar"));
    try {
        if (!QDir().mkpath(iPathTemp))
            throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(iPathTemp));
        // A zip archive despite the extension: the server expects that name.
        zipSingleFile(archive, QFileInfo(iArquivo).fileName(), iArquivo);
        QFile f(archive);
        if (!f.open(QIODevice::ReadOnly))
            throw Exception(f.errorString());
        // The file object closes at the end of this block, before the removal below; Windows does
        // not delete a file that is still open.
        iStream = f.readAll();
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("Erro ao compactar arquivo. \r") + e.message());
    }
    // Removes the archive just made, not the source file.
    if (iApagaArquivo)
        QFile::remove(archive);
    return true;
}

QString TQDUtils::GetComputerNameFunc(ILancador& lancador) {
    return lancador.nomeDoComputador();
}

bool TQDUtils::IsNetConected(ILancador& lancador) {
    return lancador.internetDisponivel();
}

Abertura TQDUtils::OpenPDF(ILancador& lancador, const QString& aFile, int TypeForm,
                           const PedidoDeParada& parada) {
    Q_UNUSED(TypeForm);
    return lancador.abrirDocumento(aFile, parada);
}

// Each cipher byte depends on the one before it, starting from the seed, and on the next key
// character. Both directions must therefore step through the key in the same way.
QString TQDUtils::Criptografia(const QString& iTipo, const QString& src, const QString& Key) {
    if (iTipo != QLatin1String("E") && iTipo != QLatin1String("D"))
        return QString();
    // Each key character is XOR-ed into one byte; a wider character would make a pair unreadable.
    if (Key.isEmpty())
        throw Exception(QStringLiteral("Chave de criptografia não informada."));
    for (const QChar k : Key)
        if (k.unicode() > 255)
            throw Exception(QStringLiteral("Chave de criptografia com caractere não suportado."));

    // Counts from 1, with 0 meaning that no key character was used yet. Key "AB" yields A, B, A, B
    // and so on.
    qsizetype keyPos = 0;
    auto nextKey = [&]() -> int {
        keyPos = keyPos < Key.size() ? keyPos + 1 : 1;
        return Key[keyPos - 1].unicode();
    };

    if (iTipo == QLatin1String("E")) {
        // Codes 0 and 255 and above do not survive the round trip (0 ends the text, the others come
        // back changed): refuse them rather than store a password that can never match again.
        for (const QChar ch : src)
            if (ch.unicode() == 0 || ch.unicode() >= 255)
                throw Exception(QStringLiteral("O texto contém caractere não suportado pela criptografia."));
        int c = static_cast<int>(QRandomGenerator::global()->bounded(256));
        QString out = hexByte(c);
        out.reserve(2 + src.size() * 2);
        for (const QChar ch : src) {
            // With seed 10, 'A' (65) and key character '1' (49): 75 XOR 49 is 122, so the output
            // is "0A7A". Both operands stay below 256, so the result fits one pair.
            c = ((c + ch.unicode()) % 255) ^ nextKey();
            out += hexByte(c);
        }
        return out;
    }

    // Cipher text is a seed and at least one character, all as hex pairs.
    const EConvertError invalid(QStringLiteral("Texto criptografado inválido."));
    if (src.size() < 4 || src.size() % 2 != 0)
        throw invalid;
    auto pairAt = [&](qsizetype pos) {
        int v = 0;
        // Lower-case hex digits are accepted too.
        for (const QChar h : src.mid(pos, 2)) {
            const int digit = QStringLiteral("0123456789ABCDEF").indexOf(h.toUpper());
            if (digit < 0)
                throw invalid;
            v = v * 16 + digit;
        }
        return v;
    };
    int c = pairAt(0);
    QString out;
    out.reserve(src.size() / 2);
    for (qsizetype pos = 2; pos < src.size(); pos += 2) {
        const int d = pairAt(pos);
        const int e = d ^ nextKey();
        // Undoes the modulo 255. With previous byte 10 and e = 75 the code is 65; with 200 and e =
        // 45 the sum had wrapped, and 45 - 200 + 255 gives back 100.
        const int code = c < e ? e - c : e - c + 255;
        if (code == 0)
            break; // the text ends at its first NUL
        out += QChar(static_cast<char16_t>(code));
        // The chain continues from the cipher byte, not from the deciphered character, as it did
        // when enciphering.
        c = d;
    }
    return out;
}
