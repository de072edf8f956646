/*
 * Checks the XML text that NF-e event code produces, with no network involved. Each test of the
 * lot fills a TEventoNFe through the helper, calls GerarXML and then reads the text and the list
 * of alerts from its Gerador. Values the caller leaves out, such as the event's ID and the issuing
 * body, are filled in during that call, so they can be read only afterwards. The last test covers
 * joining a signed event and its answer into one document by working on the text.
 */
#include "FiscalNFe.h"
#include "pcnAuxiliar.h"
#include "pcnEnvEventoNFe.h"
#include "pcnProcEvento.h"

#include <gtest/gtest.h>

namespace {

// cUF, year and month, issuer, model, series, number, emission type, code, check digit.
QString chave(const QString& serie) {
    // 20 digits up to the issuer, then 2, 3, 9, 1 and 8 make 43, and the check digit completes 44.
    // The series must have three digits or the key is no longer valid.
    const QString corpo = QStringLiteral("35260545997418000153") + QStringLiteral("55") + serie +
                          QStringLiteral("000001201") + QStringLiteral("1") + QStringLiteral("12345678");
    int digito = 0;
    DigitoDaChave(corpo, digito);
    return corpo + QString::number(digito);
}

// Adds an event to the lot and returns a reference to it, so a caller can set more fields; the lot
// owns it. The ID and cOrgao are left unset on purpose, for GerarXML to work out.
nfe::TInfEvento& novo(TEventoNFe& lote, TpcnTpEvento tipo, const QString& chaveNFe, const QString& cnpj) {
    nfe::TInfEvento& e = lote.Evento.New().InfEvento;
    e.tpEvento = tipo;
    e.chNFe = chaveNFe;
    e.CNPJ = cnpj;
    e.nSeqEvento = 1;
    e.dhEvento = QDateTime(QDate(2026, 5, 10), QTime(9, 30));
    return e;
}

TEST(EventoNFe, WritesTheLot) {
    const QString k = chave(QStringLiteral("001"));
    ASSERT_TRUE(ChaveAcessoValida(k));
    TEventoNFe lote;
    lote.idLote = 42;
    lote.Versao = QStringLiteral("1.00");
    // Given with punctuation, while the XML must hold the digits alone.
    novo(lote, TpcnTpEvento::teManifDestCiencia, k, QStringLiteral("11.222.333/0001-81"));
    novo(lote, TpcnTpEvento::teManifDestOperNaoRealizada, k, QStringLiteral("11222333000181"))
        .detEvento.xJust = QStringLiteral("Mercadoria nao chegou ao destino");
    EXPECT_TRUE(lote.GerarXML()) << lote.Gerador.ListaDeAlertas.join(u'\n').toStdString();
    const QString x = lote.Gerador.ArquivoFormatoXML;

    EXPECT_EQ(lote.Evento.Items(0).InfEvento.ID, QStringLiteral("ID210210") + k + QStringLiteral("01"));
    // 2 letters, 6 digits of type, 44 of key and 2 of sequence make 54.
    EXPECT_EQ(lote.Evento.Items(0).InfEvento.ID.size(), 54);
    EXPECT_EQ(x.count(QStringLiteral("<evento ")), 2);
    EXPECT_TRUE(x.startsWith(QStringLiteral(
        "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>42</idLote>")));
    EXPECT_TRUE(x.contains(QStringLiteral("<cOrgao>35</cOrgao>"))) << "unset cOrgao is the key's state";
    EXPECT_TRUE(x.contains(QStringLiteral("<CNPJ>11222333000181</CNPJ>")));
    EXPECT_TRUE(x.contains(QStringLiteral("<descEvento>Ciencia da Operacao</descEvento></detEvento>")));
    EXPECT_TRUE(x.contains(QStringLiteral(
        "<descEvento>Operacao nao Realizada</descEvento><xJust>Mercadoria nao chegou ao destino</xJust>")));
}

// Who signs as author depends on the series in the key and on the type of event, not only on the
// number the caller gives.
TEST(EventoNFe, TheAuthorOfTheEvent) {
    const struct {
        const char* caso;
        QString serie;
        TpcnTpEvento tipo;
        QString cnpj;
        QString esperado;
    } casos[] = {
        {"empty author: the issuer from the key", QStringLiteral("001"), TpcnTpEvento::teCancelamento,
         QString(), QStringLiteral("<CNPJ>45997418000153</CNPJ>")},
        {"series 920 keeps a manifestation's CNPJ", QStringLiteral("920"), TpcnTpEvento::teManifDestCiencia,
         QStringLiteral("11222333000181"), QStringLiteral("<CNPJ>11222333000181</CNPJ>")},
        {"series 920 makes another event's author a CPF", QStringLiteral("920"), TpcnTpEvento::teCancelamento,
         QStringLiteral("00052998224725"), QStringLiteral("<CPF>52998224725</CPF>")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TEventoNFe lote;
        lote.Versao = QStringLiteral("1.00");
        novo(lote, c.tipo, chave(c.serie), c.cnpj);
        // The result is ignored, because the cancellations here have no protocol or reason; only
        // the author's tag matters.
        lote.GerarXML();
        EXPECT_TRUE(lote.Gerador.ArquivoFormatoXML.contains(c.esperado))
            << lote.Gerador.ArquivoFormatoXML.toStdString();
    }
}

TEST(EventoNFe, ShortIdAndBadKeyAreAlerts) {
    TEventoNFe lote;
    lote.Versao = QStringLiteral("1.00");
    // With a four-digit key the ID comes to 2 + 6 + 4 + 2 = 14 characters instead of 54. Both
    // alerts must appear after one call, so generation goes on past the first problem.
    novo(lote, TpcnTpEvento::teManifDestCiencia, QStringLiteral("3526"), QStringLiteral("11222333000181"));
    EXPECT_FALSE(lote.GerarXML());
    const QString alertas = lote.Gerador.ListaDeAlertas.join(u'\n');
    EXPECT_TRUE(alertas.contains(QStringLiteral("ID de Evento inválido")));
    EXPECT_TRUE(alertas.contains(QStringLiteral("Chave de NFe inválida")));
}

TEST(ProcEvento, KeepsTheSignedEventAndTheAnswerAsTheyAre) {
    const QString assinado =
        QStringLiteral("<?xml version=\"1.0\"?><evento xmlns=\"urn:x\" versao=\"1.00\"><infEvento Id=\"ID1\">"
                       "<xJust>A &amp; B</xJust></infEvento><Signature xmlns=\"urn:sig\"><SignedInfo/>"
                       "</Signature></evento>");
    const QString resposta = QStringLiteral("<infEvento><xMotivo>C &amp; D</xMotivo></infEvento>");
    // The event loses its XML declaration, takes the new element name and version, and drops the
    // namespace now declared on the root. What lies inside, the escaped ampersand and the
    // signature's own namespace included, is copied as text. Parsing and writing it again could
    // change content that the signature covers.
    EXPECT_EQ(MontarProcEvento(QStringLiteral("procEventoCTe"), QStringLiteral("eventoCTe"),
                               QStringLiteral("retEventoCTe"), QStringLiteral("4.00"),
                               QStringLiteral("urn:x"), assinado, resposta),
              QStringLiteral("<procEventoCTe versao=\"4.00\" xmlns=\"urn:x\"><eventoCTe versao=\"4.00\">"
                             "<infEvento Id=\"ID1\"><xJust>A &amp; B</xJust></infEvento><Signature "
                             "xmlns=\"urn:sig\"><SignedInfo/></Signature></eventoCTe><retEventoCTe "
                             "versao=\"4.00\"><infEvento><xMotivo>C &amp; D</xMotivo></infEvento>"
                             "</retEventoCTe></procEventoCTe>"));
    // The result is an empty string, not an exception, so callers must test for it before saving.
    EXPECT_TRUE(MontarProcEvento(QStringLiteral("procEventoNFe"), QStringLiteral("evento"),
                                 QStringLiteral("retEvento"), QStringLiteral("1.00"), QStringLiteral("urn:x"),
                                 QStringLiteral("<evento><infEvento/></evento>"), resposta)
                    .isEmpty())
        << "an unsigned event makes no processed event";
    // The last argument counts matches from 1. A prefix does not matter for the match, so x:b is
    // the second b, and it comes back with its prefix.
    EXPECT_EQ(ElementoDoTexto(QStringLiteral("<a><b>1</b><x:b>2</x:b></a>"), QStringLiteral("b"), 2),
              QStringLiteral("<x:b>2</x:b>"));
}

} // namespace
