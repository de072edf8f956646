/*
 * Reads the highest version above 4.99 recorded on the server and tells whether a version text
 * differs from this program's. An empty text from `ler` makes `diferente` answer false, so a
 * server without a version never counts as different.
 */
#include "VersaoServidor.h"

#include "Rest.Entity.Tarvelin.h"

QString VersaoServidor::ler(const TRestServerConfig& servidor) {
    TFDMemTable t;
    TRestEntityTarvelin(servidor, QStringLiteral("ATUALIZACAO"), QStringLiteral("AT_VERSAO"))
        .ler(t, QStringLiteral("SELECT MAX(A.AT_VERSAO)AS AT_VERSAO FROM dbo.ATUALIZACAO A WHERE "
                               "AT_VERSAO > 4.99 "));
    TField* campo = t.FindField(QStringLiteral("AT_VERSAO"));
    t.First();
    // MAX over no matching rows still yields one row, holding null, so IsEmpty alone would not
    // catch that case.
    if (!campo || t.IsEmpty() || campo->IsNull())
        return QString();
    return campo->AsString().trimmed();
}

bool VersaoServidor::diferente(const QString& doServidor, const QString& nossa) {
    if (doServidor.isEmpty())
        return false;
    // Numbers are compared in whole hundredths: "6.5" gives 650 and "6.51" gives 651.
    bool numerico = false;
    const double numero = doServidor.toDouble(&numerico);
    // The server's decimal may come as "6.5": the number is compared, not its spelling.
    return numerico ? qRound(numero * 100) != qRound(nossa.toDouble() * 100) : doServidor != nossa;
}
