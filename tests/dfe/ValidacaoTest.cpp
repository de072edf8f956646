/*
 * Checks schema validation through TDFeSSL::Validar, which returns a bool and hands the reason
 * back in its third argument. A document that does not match or does not parse, and a schema that
 * does not compile, give false with a text. A path that is absent or empty, or an object for which
 * no XML library was chosen, makes the call throw EFiscalDFeException instead. SetSSLXmlSignLib
 * therefore has to come before Validar. Two tests write their schemas to a temporary directory,
 * and the event test reads one from the source tree.
 */
#include "FiscalDFeException.h"
#include "QtPrinters.h"
#include "TDFeSSL.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

// tpAmb takes 1 or 2, and chNFe takes exactly 44 digits. The xs:sequence makes both elements
// required, in this order.
const QByteArray xsd = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="consulta">
    <xs:complexType><xs:sequence>
      <xs:element name="tpAmb"><xs:simpleType><xs:restriction base="xs:string"><xs:enumeration value="1"/><xs:enumeration value="2"/></xs:restriction></xs:simpleType></xs:element>
      <xs:element name="chNFe"><xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="[0-9]{44}"/></xs:restriction></xs:simpleType></xs:element>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>)";

TEST(Validacao, AgainstASchemaFile) {
    TempDir dir;
    const QString schema = dir.write(QStringLiteral("consulta.xsd"), xsd);
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    QString erro;
    // Forty-four ones satisfy the pattern, which looks at length and digits and not at a check
    // digit, so tpAmb stays the one field that can fail below.
    const QString chave(44, u'1');
    EXPECT_TRUE(ssl.Validar(
        QStringLiteral("<consulta><tpAmb>2</tpAmb><chNFe>%1</chNFe></consulta>").arg(chave), schema, erro));
    EXPECT_TRUE(erro.isEmpty());

    EXPECT_FALSE(ssl.Validar(
        QStringLiteral("<consulta><tpAmb>3</tpAmb><chNFe>%1</chNFe></consulta>").arg(chave), schema, erro));
    // A mismatch with the schema starts straight with the arrow, whereas parse and schema errors
    // put a heading before it.
    EXPECT_TRUE(erro.startsWith(QStringLiteral(" --> "))) << erro.toStdString();
    EXPECT_TRUE(erro.contains(QStringLiteral("tpAmb"))) << erro.toStdString();

    // The consulta element is left open, so this fails as XML and the heading names the parser.
    EXPECT_FALSE(ssl.Validar(QStringLiteral("<consulta><tpAmb>2</tpAmb>"), schema, erro));
    EXPECT_TRUE(erro.startsWith(QStringLiteral("Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> ")))
        << erro.toStdString();

    // This is well-formed XML but no usable schema: a top-level xs:element must have a name.
    const QString broken =
        dir.write(QStringLiteral("quebrado.xsd"),
                  "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/></xs:schema>");
    EXPECT_FALSE(ssl.Validar(QStringLiteral("<consulta/>"), broken, erro));
    EXPECT_TRUE(erro.startsWith(QStringLiteral("Erro: Schema inválido --> "))) << erro.toStdString();
}

TEST(Validacao, SchemaPathProblems) {
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    QString erro;
    try {
        ssl.Validar(QStringLiteral("<a/>"), QStringLiteral("/nao/existe.xsd"), erro);
        // Reached only if Validar returns normally; without it, a call that stopped throwing would
        // pass unnoticed.
        ADD_FAILURE() << "validated against a missing file";
    } catch (const EFiscalDFeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Arquivo \r\n/nao/existe.xsd\r\nNão encontrado"));
    }
    try {
        ssl.Validar(QStringLiteral("<a/>"), QString(), erro);
        ADD_FAILURE() << "validated without a schema";
    } catch (const EFiscalDFeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Arquivo de Schema não especificado"));
    }
    TDFeSSL semBiblioteca;
    TempDir dir;
    // The schema exists and is the valid one from the top, so the missing library choice is what
    // is left to cause the exception.
    EXPECT_THROW(semBiblioteca.Validar(QStringLiteral("<a/>"), dir.write(QStringLiteral("s.xsd"), xsd), erro),
                 EFiscalDFeException);
}

TEST(Validacao, OfficialEventSchema) {
    // The macro is a string literal that the compiler joins to the rest of the path, so the test
    // needs the source tree present when it runs.
    const QString schema = QStringLiteral(TARVELIN_SOURCE_DIR "/resources/schemas/NFe/envEvento_v1.00.xsd");
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    QString erro;
    // An unsigned event breaks the schema: the signature is required.
    const QString envEvento = QStringLiteral(
        "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote>"
        "<evento versao=\"1.00\"><infEvento Id=\"ID2102103524011122233300018155001000000001100000001801\">"
        "<cOrgao>91</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</"
        "CNPJ><chNFe>35240111222333000181550010000000011000000018</chNFe>"
        "<dhEvento>2024-01-10T10:00:00-03:00</dhEvento><tpEvento>210210</tpEvento><nSeqEvento>1</nSeqEvento>"
        "<verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Ciencia da "
        "Operacao</descEvento></detEvento>"
        "</infEvento></evento></envEvento>");
    EXPECT_FALSE(ssl.Validar(envEvento, schema, erro));
    EXPECT_TRUE(erro.contains(QStringLiteral("Signature"))) << erro.toStdString();
}

} // namespace
