/*
 * GoogleTest cases that check, without any network call, how the status query for one fiscal
 * document key is written and how its answers are read. Small builders in the anonymous namespace
 * assemble XML around one shared key, and each reading test puts that text in Leitor.Arquivo
 * before calling LerXml and looking at the parsed fields. Further tests cover the key setter of
 * the Consulta service and the reason kept in ErroLeitura when a field does not convert. As the
 * builders share the key and fixed dates, changing a literal here can break a comparison or a text
 * replacement further down.
 */
#include "FiscalNFe.h"
#include "pcnAuxiliar.h"
#include "pcnConsSitNFe.h"
#include "pcteRetEnvEventoCTe.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The body has 43 digits and DigitoDaChave supplies the last one, giving the 44 of a full key.
// EXPECT_TRUE is used because the ASSERT macros need a function that returns void.
QString chaveValida() {
    const QString corpo = QStringLiteral("3526114599741800015355001000001234112345678");
    int digito = 0;
    EXPECT_TRUE(DigitoDaChave(corpo, digito));
    return corpo + QString::number(digito);
}

// The first arg call fills both %1 markers with cStat, which leaves %2 and %3 for the second. That
// one takes both strings at once, so a percent sign inside conteudo is not read as another marker.
QString retorno(int cStat, const QString& conteudo) {
    return QStringLiteral(
               "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
               "<verAplic>SP_NFE_PL_009_V4</verAplic><cStat>%1</cStat><xMotivo>Motivo %1</xMotivo>"
               "<cUF>35</cUF><dhRecbto>2026-12-01T10:00:00-03:00</dhRecbto><chNFe>%2</chNFe>%3"
               "</retConsSitNFe>")
        .arg(cStat)
        .arg(chaveValida(), conteudo);
}

// Its dhRecbto (20 November) deliberately differs from the one in retorno (1 December), so a test
// can tell which of the two was read.
QString protocolo(int cStat) {
    return QStringLiteral(
               "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP</verAplic><chNFe>%1</chNFe>"
               "<dhRecbto>2026-11-20T09:31:00-03:00</dhRecbto><nProt>135260000000001</nProt>"
               "<digVal>abc=</digVal><cStat>%2</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
               "</infProt></protNFe>")
        .arg(chaveValida())
        .arg(cStat);
}

// Two protocol numbers appear here: the one ending in 1 is the authorisation being cancelled,
// repeated from protocolo, and the one ending in 2 belongs to the event's own registration.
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
    // The whole text is compared, so element order, namespace and the absence of an XML
    // declaration are all part of what is checked.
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
    // The expected value is 09:31 in local time, built without the -03:00 offset that the text
    // carries.
    EXPECT_EQ(ret.protNFe.dhRecbto, QDateTime(QDate(2026, 11, 20), QTime(9, 31)))
        << "the protocol's, not the answer's";
    EXPECT_TRUE(ret.XMLprotNFe.startsWith(QLatin1String("<protNFe")));
    EXPECT_TRUE(ret.procEventoNFe.empty());
}

TEST(RetConsSitNFe, ReadsTheEventsOfACancelledNote) {
    TRetConsSitNFe ret;
    // The answer says 101 while the protocol inside it still says 100, so the two codes must be
    // kept apart by the reader.
    ret.Leitor.Arquivo = retorno(101, protocolo(100) + cancelamento());
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 101);
    EXPECT_EQ(ret.protNFe.nProt, QStringLiteral("135260000000001"))
        << "the original authorisation stays readable";
    // ASSERT stops the test here, since indexing an empty list on the next line would be undefined
    // behaviour.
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
    // LerXml returning true means the answer was understood, not that the note is authorised: 217
    // with no protocol still reads.
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 217);
    EXPECT_TRUE(ret.protNFe.nProt.isEmpty());

    TRetConsSitNFe outro;
    // This text has a readable cStat but another root element, so the result must depend on the
    // root.
    outro.Leitor.Arquivo = QStringLiteral("<retConsStatServ><cStat>107</cStat></retConsStatServ>");
    EXPECT_FALSE(outro.LerXml());
}

TEST(NFeConsulta, KeepsOnlyTheDigitsOfAValidKey) {
    TFiscalNFe componente;
    TNFeConsulta& consulta = componente.WebServices().Consulta;
    const QString chave = chaveValida();
    QString formatada = chave;
    // Going from the right (40, 36, ... 4) keeps the lower positions unshifted by spaces already
    // inserted, and yields eleven groups of four digits.
    for (int i = 40; i > 0; i -= 4)
        formatada.insert(i, u' ');
    consulta.SetNFeChave(formatada);
    EXPECT_EQ(consulta.NFeChave(), chave);

    // In order: one digit short, a wrong check digit, text that is no key, and nothing. The modulo
    // turns a 9 into 0, so the second stays 44 digits long and fails on its check digit alone.
    const QString invalidas[] = {chave.left(43),
                                 chave.left(43) + QString::number((chave.right(1).toInt() + 1) % 10),
                                 QStringLiteral("../../etc/passwd"), QString()};
    for (const QString& invalida : invalidas) {
        try {
            consulta.SetNFeChave(invalida);
            // Reached only when the setter did not throw; it records the failure and lets the
            // remaining values run.
            ADD_FAILURE() << invalida.toStdString() << " accepted";
        } catch (const EFiscalNFeException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Chave \"%1\" inválida.").arg(invalida));
        }
        // Holds only if the setter validates before it stores.
        EXPECT_EQ(consulta.NFeChave(), chave) << "an invalid key leaves the last valid one";
    }
}

// An answer a field of which does not convert is not taken as whole: each answer reader says which
// field stopped it (the services raise that), whether the field is the answer's or an event's
// inside it.
TEST(LeitoresDeResposta, AFieldThatDoesNotConvertIsTheReasonGiven) {
    const QString ruim = QStringLiteral("ontem as dez");
    QString cancelamentoRuim = cancelamento();
    // Only the registration time, ending in 08:00:05, is spoiled; dhEvento ends in 08:00:00 and
    // stays valid.
    cancelamentoRuim.replace(QStringLiteral("2026-11-21T08:00:05-03:00"), ruim);
    const QString retEvento =
        QStringLiteral("<retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>SP</verAplic>"
                       "<cOrgao>91</cOrgao><cStat>135</cStat><xMotivo>Evento registrado</xMotivo>"
                       "<chNFe>%1</chNFe><tpEvento>210210</tpEvento><nSeqEvento>1</nSeqEvento>"
                       "<dhRegEvento>%2</dhRegEvento><nProt>135260000000003</nProt></infEvento></retEvento>")
            .arg(chaveValida(), ruim);
    const auto lerConsSit = [](const QString& texto) {
        TRetConsSitNFe r;
        r.Leitor.Arquivo = texto;
        // The result is stored first because the evaluation order of make_pair's arguments is
        // unspecified, and ErroLeitura has to be copied after the reading.
        const bool lido = r.LerXml();
        return std::make_pair(lido, r.ErroLeitura);
    };
    const auto lerEventoNFe = [](const QString& texto) {
        TRetEventoNFe r;
        r.Leitor.Arquivo = texto;
        const bool lido = r.LerXml();
        return std::make_pair(lido, r.ErroLeitura);
    };
    const auto lerEventoCTe = [](const QString& texto) {
        TRetEventoCTe r;
        r.Leitor.Arquivo = texto;
        const bool lido = r.LerXml();
        return std::make_pair(lido, r.ErroLeitura);
    };
    struct Caso {
        const char* nome;
        // Each lambda has its own type, so std::function is what lets the three readers sit in one
        // list.
        std::function<std::pair<bool, QString>(const QString&)> ler;
        QString texto;
    };
    // Each text carries exactly one bad date, at a different depth: in the answer itself, in an
    // event nested in it, or in the infEvento of an event answer.
    const QList<Caso> casos = {
        {"situation answer", lerConsSit,
         retorno(100, protocolo(100)).replace(QStringLiteral("2026-12-01T10:00:00-03:00"), ruim)},
        {"event inside a situation answer", lerConsSit, retorno(101, protocolo(100) + cancelamentoRuim)},
        {"NF-e event answer", lerEventoNFe,
         QStringLiteral("<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
                        "<idLote>1</idLote><tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>91</cOrgao>"
                        "<cStat>128</cStat><xMotivo>Lote processado</xMotivo>") +
             retEvento + QStringLiteral("</retEnvEvento>")},
        {"CT-e event answer", lerEventoCTe,
         QStringLiteral("<retEventoCTe xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\">"
                        "<infEvento Id=\"ID1\"><tpAmb>2</tpAmb><verAplic>X</verAplic><cOrgao>35</cOrgao>"
                        "<cStat>135</cStat><xMotivo>Registrado</xMotivo><chCTe>%1</chCTe><tpEvento>610110"
                        "</tpEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>%2</dhRegEvento></infEvento>"
                        "</retEventoCTe>")
             .arg(chaveValida(), ruim)},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto [lido, erro] = caso.ler(caso.texto);
        EXPECT_FALSE(lido);
        // The reason must quote the offending text, not merely be non-empty.
        EXPECT_TRUE(erro.contains(ruim)) << erro.toStdString();
        // The same answer with the field as SEFAZ writes it reads whole, with no reason.
        QString bom = caso.texto;
        // One replacement serves all four cases, as the field only needs some valid date. The
        // lambdas build a new reader on each call, so no error from the first reading can linger
        // in the second.
        bom.replace(ruim, QStringLiteral("2026-11-21T08:00:05-03:00"));
        const auto [relido, semErro] = caso.ler(bom);
        EXPECT_TRUE(relido);
        EXPECT_TRUE(semErro.isEmpty()) << semErro.toStdString();
    }
}
