/*
 * Stands in as the signer while no XML library is chosen: signing, validating and verifying each
 * throw an exception that names the class, so a missing choice cannot pass for a valid or signed
 * document.
 */
#include "TDFeSSLXmlSignClass.h"

#include "FiscalDFeException.h"

QString TDFeSSLXmlSignClass::Assinar(const QString&, const QString&, const QString&, const QString&,
                                     const QString&, const QString&, const QString&) {
    throw EFiscalDFeException(ClassName() + QStringLiteral(".Assinar, não implementado"));
}

bool TDFeSSLXmlSignClass::Validar(const QString&, const QString&, QString& MsgErro) {
    // Cleared before the throw, so no message from an earlier validation remains.
    MsgErro.clear();
    throw EFiscalDFeException(QStringLiteral("\"Validar\" não suportado em: ") + ClassName());
}

bool TDFeSSLXmlSignClass::VerificarAssinatura(const QString&, QString&, const QString&, const QString&,
                                              const QString&, const QString&, const QString&) {
    throw EFiscalDFeException(QStringLiteral("\"ValidarAssinatura\" não suportado em: ") + ClassName());
}
