#pragma once

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>

class ILancador;
struct Abertura;
class PedidoDeParada;

// Stateless helpers every window calls: text for SQL paths, Brazilian document numbers, fixed-width
// fields, month names, MD5, zipping a file, the computer name, the Internet check, opening a file
// with the desktop, and the program's own cipher of stored passwords. Safe from any thread.
class TQDUtils {
public:
    TQDUtils() = delete;

    // SQL text travels in the path of a REST call; the server turns these marks back.
    static QString adjustParameter(const QString& iParam);
    static QString RemoveCaracter(const QString& str, const QList<QChar>& Letra);
    static QString MascaraCNPJ(const QString& CNPJ, bool Format);
    // Throws EConvertError when `Valor` holds a character that is not a digit.
    static QString Modulo11(const QString& Valor, int Base, bool Resto);
    static bool ValidaCPF_CNPJ(const QString& iValue);
    static bool isNumeric(const QString& val);
    static QString FormataTexto(const QString& Texto, int TamanhoDesejado, QChar CaracterAcrescentar,
                                bool AcrescentarADireita);
    static QString getNomeMes(const QString& iNumero);
    static QString geraMD5(const QString& iTexto);
    // Zips `iArquivo` into `iPathTemp` as its name + ".rar" and loads the archive into `iStream`.
    // False when the file does not exist; throws Exception when the archive cannot be written.
    static bool CompactaArquivo(QByteArray& iStream, const QString& iArquivo, const QString& iPathTemp,
                                bool iApagaArquivo);
    // The computer name, the Internet check and the desktop's opener are the launcher's, so that the
    // program has one Internet check with one time-out, set up once at start.
    static QString GetComputerNameFunc(ILancador& lancador);
    // True when any of the launcher's check addresses answers a connection.
    static bool IsNetConected(ILancador& lancador);
    // Hands a file or an address to the desktop's opener and gives its verdict, so that a document
    // nothing could open can be told to the user. It waits for the opener: call it on a worker.
    // The desktop decides how the opened window shows, so `TypeForm` only keeps the callers' form.
    static Abertura OpenPDF(ILancador& lancador, const QString& aFile, int TypeForm,
                            const PedidoDeParada& parada);

    // The program's reversible cipher of stored passwords: mode "E" enciphers, "D" deciphers, any
    // other mode gives empty text. Output is upper-case hex pairs, the first a random seed, then one
    // per character. Throws Exception for a text or key the format cannot carry, EConvertError for
    // cipher text that is not hex pairs.
    static QString Criptografia(const QString& iTipo, const QString& src, const QString& Key);
};
