/*
 * Defines the contract a concrete signing engine fulfils: sign a document, validate it against a
 * schema and verify a signature. An engine derives from the class, overrides those virtual calls
 * and reaches the facade that it serves through the protected reference.
 */
#pragma once

#include <QString>

class TDFeSSL;

// The XML signature and schema-validation back-end of the facade. This base refuses.
class TDFeSSLXmlSignClass {
public:
    // Only a reference to the facade is kept, so the facade must outlive this object.
    explicit TDFeSSLXmlSignClass(TDFeSSL& dfeSSL)
        : FpDFeSSL(dfeSSL) {}
    virtual ~TDFeSSLXmlSignClass() = default;
    // Copying is disabled, so a derived engine cannot be sliced or duplicated through the base.
    TDFeSSLXmlSignClass(const TDFeSSLXmlSignClass&) = delete;
    TDFeSSLXmlSignClass& operator=(const TDFeSSLXmlSignClass&) = delete;

    virtual QString ClassName() const { return QStringLiteral("TDFeSSLXmlSignClass"); }

    virtual QString Assinar(const QString& ConteudoXML, const QString& docElement, const QString& infElement,
                            const QString& SignatureNode, const QString& SelectionNamespaces,
                            const QString& IdSignature, const QString& IdAttr);
    virtual bool Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro);
    virtual bool VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro, const QString& infElement,
                                     const QString& SignatureNode, const QString& SelectionNamespaces,
                                     const QString& IdSignature, const QString& IdAttr);

protected:
    TDFeSSL& FpDFeSSL;
};
