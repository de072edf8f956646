// Writes the copy of an ABRASF schema that one municipality's service validates against (see
// SchemaMunicipio.h); the build runs it for the municipalities it knows, the program does the same
// for the others when it first needs their copy.
//
//   nfse_schema_municipio ORIGEM DESTINO [--namespace=URI | --sem-namespace]

#include "SchemaMunicipio.h"

#include <QCoreApplication>
#include <QStringList>

#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString erro;
    if (args.size() < 2 || args.size() > 3)
        erro = QStringLiteral("uso: ORIGEM DESTINO [--namespace=URI | --sem-namespace]");
    else
        erro = nfse::GerarSchemaMunicipio(args[0], args[1], args.value(2));
    if (erro.isEmpty())
        return 0;
    std::cerr << "nfse_schema_municipio: " << erro.toStdString() << '\n';
    return 1;
}
