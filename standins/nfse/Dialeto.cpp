/*
 * Finds a dialect by its name in a table built once, which holds pointers to objects owned by the
 * accessor functions declared below.
 */
#include "Dialeto.h"

#include <QMap>

namespace nfse_standin {

// These are declared here, not in a header, so a new dialect needs both a line here and an entry
// in the table.
const Dialeto& dialetoTeste();
const Dialeto& dialetoAbrasf1();
const Dialeto& dialetoBhiss();
const Dialeto& dialetoIssdsf();
const Dialeto& dialetoTeste2();
const Dialeto& dialetoGinfes();
const Dialeto& dialetoIssCuritiba();
const Dialeto& dialetoIssFortaleza();
const Dialeto& dialetoIssFortalezaUtf8();
const Dialeto& dialetoBetha();
const Dialeto& dialetoBetha202();
const Dialeto& dialetoFintel();

namespace {

const QMap<QString, const Dialeto*>& dialetos() {
    // Built on the first lookup, when the accessors are called, so it does not depend on the order
    // in which files initialise their globals.
    static const QMap<QString, const Dialeto*> todos{
        {QStringLiteral("teste"), &dialetoTeste()},
        {QStringLiteral("abrasf1"), &dialetoAbrasf1()},
        {QStringLiteral("bhiss"), &dialetoBhiss()},
        {QStringLiteral("issdsf"), &dialetoIssdsf()},
        {QStringLiteral("teste2"), &dialetoTeste2()},
        {QStringLiteral("ginfes"), &dialetoGinfes()},
        {QStringLiteral("isscuritiba"), &dialetoIssCuritiba()},
        {QStringLiteral("issfortaleza"), &dialetoIssFortaleza()},
        {QStringLiteral("issfortaleza-utf8"), &dialetoIssFortalezaUtf8()},
        {QStringLiteral("betha"), &dialetoBetha()},
        {QStringLiteral("betha202"), &dialetoBetha202()},
        {QStringLiteral("fintel"), &dialetoFintel()},
    };
    return todos;
}

} // namespace

const Dialeto* dialeto(const QString& nome) {
    // The match is exact, case included.
    return dialetos().value(nome, nullptr);
}

} // namespace nfse_standin
