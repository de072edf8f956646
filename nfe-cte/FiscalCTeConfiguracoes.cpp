/*
 * Builds the folder an event is filed in and makes sure it exists on disk before handing back its
 * path.
 */
#include "FiscalCTeConfiguracoes.h"

#include <QDir>

QString TArquivosConfCTe::GetPathEvento(TpcnTpEvento tipoEvento, const QString& CNPJ, const QString& IE,
                                        const QDateTime& Data) {
    QString path = GetPath(PathEvento, QStringLiteral("Evento"), CNPJ, IE, Data);
    if (AdicionarLiteral) {
        // A base of "/ev" becomes "/ev/" plus the type's name; one already ending in a slash gets
        // no second.
        if (!path.endsWith(u'/'))
            path += u'/';
        path += TipoEventoParaNome(tipoEvento);
    }
    QDir().mkpath(path);
    return path;
}

TConfiguracoesCTe::TConfiguracoesCTe()
    : TConfiguracoes([](TConfiguracoes& c) { return std::make_unique<TGeralConfCTe>(c); },
                     [](TConfiguracoes& c) { return std::make_unique<TArquivosConfCTe>(c); }) {
    WebServices().ResourceName = QStringLiteral("FiscalCTeServicos");
}
