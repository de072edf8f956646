/*
 * Works out the folder for an event's files, optionally with a subfolder named after the event
 * type, and creates it before returning the path.
 */
#include "FiscalDocumentoConfiguracoes.h"

#include <QDir>

QString TArquivosConfDocumento::GetPathEvento(TpcnTpEvento tipoEvento, const QString& CNPJ, const QString& IE,
                                              const QDateTime& Data) {
    QString path = GetPath(PathEvento, QStringLiteral("Evento"), CNPJ, IE, Data);
    if (AdicionarLiteral) {
        if (!path.endsWith(u'/'))
            path += u'/';
        path += TipoEventoParaNome(tipoEvento);
    }
    QDir().mkpath(path);
    return path;
}
