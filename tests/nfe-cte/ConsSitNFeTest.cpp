#include "FiscalNFe.h"
#include "pcnAuxiliar.h"
#include "pcnConsSitNFe.h"

#include <gtest/gtest.h>

namespace {

QString chaveValida() {
    const QString corpo = QStringLiteral("3526114599741800015355001000001234112345678");
    int digito = 0;
    EXPECT_TRUE(DigitoDaChave(corpo, digito));
    return corpo + QString::number(digito);
}

QString retorno(int cStat, const QString& conteudo) {
    return QStringLiteral(
               "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
               "<verAplic>SP_NFE_PL_009_V4</verAplic><cStat>%1</cStat><xMotivo>Motivo %1</xMotivo>"
               "<cUF>35</cUF><dhRecbto>2026-12-01T10:00:00-03:00</dhRecbto><chNFe>%2</chNFe>%3"
               "</retConsSitNFe>")
        .arg(cStat)
        .arg(chaveValida(), conteudo);
}

QString protocolo(int cStat) {
    return QStringLiteral(
               "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP</verAplic><chNFe>%1</chNFe>"
               "<dhRecbto>2026-11-20T09:31:00-03:00</dhRecbto><nProt>135260000000001</nProt>"
               "<digVal>abc=</digVal><cStat>%2</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
               "</infProt></protNFe>")
        .arg(chaveValida())
        .arg(cStat);
}

QString cancelamento() {
    return QStringLiteral(
               "<procEventoNFe versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID110111%1001\">"
               "<cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>45997418000153</CNPJ><chNFe>%1</chNFe>"
               "<dhEvento>2026-11-21T08:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</"
               "nSeqEvento>"
               "<verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento>"
               "<nProt>135260000000001</nProt><xJust>Erro na digitação do "
               "pedido</xJust></detEvento></infEvento>"
               "</evento><retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>SP</verAplic>"
               "<cOrgao>35</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo>"
               "<chNFe>%1</chNFe><tpEvento>110111</tpEvento><xEvento>Cancelamento registrado</xEvento>"
               "<nSeqEvento>1</nSeqEvento><dhRegEvento>2026-11-21T08:00:05-03:00</dhRegEvento>"
               "<nProt>135260000000002</nProt></infEvento></retEvento></procEventoNFe>")
        .arg(chaveValida());
}

} // namespace

TEST(ConsSitNFe, WritesTheQueryOfOneKey) {
    TConsSitNFe pedido;
    pedido.tpAmb = TpcnTipoAmbiente::taHomologacao;
    pedido.chNFe = chaveValida();
    pedido.Versao = QStringLiteral("4.00");
    ASSERT_TRUE(pedido.GerarXML());
    EXPECT_EQ(pedido.Gerador.ArquivoFormatoXML,
              QStringLiteral(
                  "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
                  "<xServ>CONSULTAR</xServ><chNFe>%1</chNFe></consSitNFe>")
                  .arg(chaveValida()));
}

TEST(RetConsSitNFe, ReadsTheAuthorisationProtocol) {
    TRetConsSitNFe ret;
    ret.Leitor.Arquivo = retorno(100, protocolo(100));
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 100);
    EXPECT_EQ(ret.cUF, 35);
    EXPECT_EQ(ret.tpAmb, TpcnTipoAmbiente::taHomologacao);
    EXPECT_EQ(ret.protNFe.nProt, QStringLiteral("135260000000001"));
    EXPECT_EQ(ret.protNFe.chNFe, chaveValida());
    EXPECT_EQ(ret.protNFe.cStat, 100);
    EXPECT_EQ(ret.protNFe.dhRecbto, QDateTime(QDate(2026, 11, 20), QTime(9, 31)))
        << "the protocol's, not the answer's";
    EXPECT_TRUE(ret.XMLprotNFe.startsWith(QLatin1String("<protNFe")));
    EXPECT_TRUE(ret.procEventoNFe.empty());
}

TEST(RetConsSitNFe, ReadsTheEventsOfACancelledNote) {
    TRetConsSitNFe ret;
    ret.Leitor.Arquivo = retorno(101, protocolo(100) + cancelamento());
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 101);
    EXPECT_EQ(ret.protNFe.nProt, QStringLiteral("135260000000001"))
        << "the original authorisation stays readable";
    ASSERT_EQ(ret.procEventoNFe.size(), 1u);
    const TRetEventoNFe& evento = *ret.procEventoNFe[0];
    EXPECT_EQ(evento.InfEvento.tpEvento, TpcnTpEvento::teCancelamento);
    EXPECT_EQ(evento.InfEvento.detEvento.xJust, QStringLiteral("Erro na digitação do pedido"));
    ASSERT_EQ(evento.retEvento.size(), 1u);
    EXPECT_EQ(evento.retEvento[0].cStat, 135);
    EXPECT_EQ(evento.retEvento[0].nProt, QStringLiteral("135260000000002"));
}

TEST(RetConsSitNFe, AnUnknownKeyHasNoProtocolAndOtherXmlIsNotAnAnswer) {
    TRetConsSitNFe ret;
    ret.Leitor.Arquivo = retorno(217, QString());
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 217);
    EXPECT_TRUE(ret.protNFe.nProt.isEmpty());

    TRetConsSitNFe outro;
    outro.Leitor.Arquivo = QStringLiteral("<retConsStatServ><cStat>107</cStat></retConsStatServ>");
    EXPECT_FALSE(outro.LerXml());
}

TEST(NFeConsulta, KeepsOnlyTheDigitsOfAValidKey) {
    TFiscalNFe componente;
    TNFeConsulta& consulta = componente.WebServices().Consulta;
    const QString chave = chaveValida();
    QString formatada = chave;
    for (int i = 40; i > 0; i -= 4)
        formatada.insert(i, u' ');
    consulta.SetNFeChave(formatada);
    EXPECT_EQ(consulta.NFeChave(), chave);

    const QString invalidas[] = {chave.left(43),
                                 chave.left(43) + QString::number((chave.right(1).toInt() + 1) % 10),
                                 QStringLiteral("../../etc/passwd"), QString()};
    for (const QString& invalida : invalidas) {
        try {
            consulta.SetNFeChave(invalida);
            ADD_FAILURE() << invalida.toStdString() << " accepted";
        } catch (const EFiscalNFeException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Chave \"%1\" inválida.").arg(invalida));
        }
        EXPECT_EQ(consulta.NFeChave(), chave) << "an invalid key leaves the last valid one";
    }
}
