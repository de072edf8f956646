#pragma once

#include "TDFeSSLXmlSignClass.h"

// Enveloped XML-DSig signatures and XSD validation with libxml2 (inclusive Canonical XML 1.0),
// hashing and signing through the facade's certificate back-end.
class TDFeSSLXmlSignLibXml2 : public TDFeSSLXmlSignClass {
public:
    explicit TDFeSSLXmlSignLibXml2(TDFeSSL& dfeSSL);

    QString ClassName() const override { return QStringLiteral("TDFeSSLXmlSignLibXml2"); }

    QString Assinar(const QString& ConteudoXML, const QString& docElement, const QString& infElement,
                    const QString& SignatureNode, const QString& SelectionNamespaces,
                    const QString& IdSignature, const QString& IdAttr) override;
    bool Validar(const QString& ConteudoXML, const QString& ArqSchema, QString& MsgErro) override;
    bool VerificarAssinatura(const QString& ConteudoXML, QString& MsgErro, const QString& infElement,
                             const QString& SignatureNode, const QString& SelectionNamespaces,
                             const QString& IdSignature, const QString& IdAttr) override;

    // The signature element is always "Signature" in the XML-DSig namespace.
    static void AjustarValoresPadrao(QString& SignatureNode, QString& SelectionNamespaces);

private:
    void InicializarLibXml2();
    bool m_libXml2Inicializada = false;
};
