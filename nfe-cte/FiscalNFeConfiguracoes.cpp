/*
 * Finds and creates the folder for NF-e event files and ties the configuration to its NF-e
 * sections and services table.
 */
#include "FiscalNFeConfiguracoes.h"

#include <QDir>

QString TArquivosConfNFe::GetPathEvento(TpcnTpEvento tipoEvento, const QString& CNPJ, const QString& IE,
                                        const QDateTime& Data) {
    QString path = GetPath(PathEvento, QStringLiteral("Evento"), CNPJ, IE, Data);
    if (AdicionarLiteral) {
        // The separator is added only when the path lacks one, so the type's name becomes a
        // subfolder of its own.
        if (!path.endsWith(u'/'))
            path += u'/';
        path += TipoEventoParaNome(tipoEvento);
    }
    QDir().mkpath(path);
    return path;
}

TConfiguracoesNFe::TConfiguracoesNFe()
    : TConfiguracoes([](TConfiguracoes& c) { return std::make_unique<TGeralConfNFe>(c); },
                     [](TConfiguracoes& c) { return std::make_unique<TArquivosConfNFe>(c); }) {
    WebServices().ResourceName = QStringLiteral("FiscalNFeServicos");
}
