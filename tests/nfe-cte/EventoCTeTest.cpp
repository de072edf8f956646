/*
 * Checks CT-e events in both directions, writing them with TEventoCTe and reading answers and
 * events back with TRetEventoCTe, all in memory. A helper fills a valid event of one type, and
 * each test changes only the fields it is about before calling GerarXML. Problems with values are
 * collected as alerts on the Gerador while the XML is still produced, so several tests read the
 * text whatever the call returned. The last test covers the component's model, service and schema
 * names.
 */
#include "FiscalCTe.h"
#include "pcnAuxiliar.h"
#include "pcteEnvEventoCTe.h"
#include "pcteRetEnvEventoCTe.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// 2 digits of state, 40 fixed ones and the final 8 make 43, and the check digit completes 44. The
// state is a parameter because the issuing body is taken from it when none is given.
QString chaveCTe(int uf) {
    // State, year and month, issuer, model 57, series, number, emission type, code.
    const QString corpo = QString::number(uf) + QStringLiteral("2605459974180001535700100000120111234567") +
                          QStringLiteral("8");
    int digito = 0;
    DigitoDaChave(corpo, digito);
    return corpo + QString::number(digito);
}

// Adds an event that is valid as it stands, provided the key and the text are. The reference
// returned points into evento, so callers can change the type or other fields before generating.
cte::TInfEvento& desacordo(TEventoCTe& evento, const QString& chave, const QString& xObs) {
    cte::TInfEvento& e = evento.Evento.Add().InfEvento;
    e.tpEvento = TpcnTpEvento::tePrestDesacordo;
    e.chCTe = chave;
    e.CNPJ = QStringLiteral("11.222.333/0001-81");
    e.nSeqEvento = 1;
    e.dhEvento = QDateTime(QDate(2026, 5, 10), QTime(9, 30));
    e.detEvento.xOBS = xObs;
    return e;
}

TEST(EventoCTe, TheIdWidensItsSequenceAtLayout400) {
    const QString k = chaveCTe(35);
    ASSERT_TRUE(ChaveAcessoValida(k));
    const struct {
        QString versao;
        QString fim;
        // 2 letters, 6 digits of type and 44 of key make 52. The sequence adds three digits at
        // 4.00, giving 55, and two at 3.00, giving 54.
        int tamanho;
    } casos[] = {{QStringLiteral("4.00"), QStringLiteral("001"), 55},
                 {QStringLiteral("3.00"), QStringLiteral("01"), 54}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.versao.toStdString());
        TEventoCTe evento;
        evento.Versao = caso.versao;
        desacordo(evento, k, QStringLiteral("Servico prestado em desacordo"));
        EXPECT_TRUE(evento.GerarXML()) << evento.Gerador.ListaDeAlertas.join(u'\n').toStdString();
        // The helper never sets the Id; GerarXML builds it from the type, key and sequence and
        // stores it in the event.
        const QString& id = evento.Evento.Items(0).InfEvento.Id;
        EXPECT_EQ(id, QStringLiteral("ID610110") + k + caso.fim);
        EXPECT_EQ(id.size(), caso.tamanho);
        EXPECT_TRUE(evento.Gerador.ArquivoFormatoXML.contains(
            QStringLiteral(
                "<detEvento versaoEvento=\"%1\"><evPrestDesacordo><descEvento>Prestacao do Servico em "
                "Desacordo</descEvento><indDesacordoOper>1</indDesacordoOper>")
                .arg(caso.versao)));
    }
}

TEST(EventoCTe, WritesOnlyTheFirstEventWithItsFields) {
    TEventoCTe evento;
    evento.Versao = QStringLiteral("4.00");
    // Zero means not set, so the state at the start of the key, 41, must be written. The second
    // event has an explicit 91, which must neither be used nor changed.
    desacordo(evento, chaveCTe(41), QStringLiteral("Carga avariada & atrasada")).SetcOrgao(0);
    desacordo(evento, chaveCTe(35), QStringLiteral("Segundo evento nao escrito")).SetcOrgao(91);
    EXPECT_TRUE(evento.GerarXML());
    const QString x = evento.Gerador.ArquivoFormatoXML;
    EXPECT_TRUE(x.startsWith(QStringLiteral(
        "<eventoCTe xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\"><infEvento Id=")));
    // The space after the name keeps the closing tag and longer element names out of the count.
    EXPECT_EQ(x.count(QStringLiteral("<infEvento ")), 1);
    EXPECT_TRUE(x.contains(QStringLiteral("<cOrgao>41</cOrgao>"))) << "unset cOrgao is the key's state";
    EXPECT_TRUE(x.contains(QStringLiteral("<CNPJ>11222333000181</CNPJ>")));
    EXPECT_TRUE(x.contains(QStringLiteral("<xObs>Carga avariada &amp; atrasada</xObs>")));
    // At layout 4.00 the moment carries its UTC offset.
    EXPECT_TRUE(x.contains(
        QRegularExpression(QStringLiteral("<dhEvento>2026-05-10T09:30:00[+-]\\d\\d:\\d\\d</dhEvento>"))))
        << x.toStdString();
    // An event that is not written is not touched either: its Id stays empty.
    EXPECT_TRUE(evento.Evento.Items(1).InfEvento.Id.isEmpty());
    EXPECT_EQ(evento.Evento.Items(1).InfEvento.cOrgao(), 91);
}

TEST(EventoCTe, BadValuesAreAlertsNotExceptions) {
    TEventoCTe evento;
    evento.Versao = QStringLiteral("4.00");
    // The text has 14 characters, which is under the minimum. The CNPJ has 13 digits, so it fits
    // neither a CNPJ of 14 nor a CPF of 11.
    desacordo(evento, chaveCTe(35), QStringLiteral("Curto demais!!")).CNPJ = QStringLiteral("1122233300018");
    EXPECT_FALSE(evento.GerarXML());
    const QString x = evento.Gerador.ArquivoFormatoXML;
    // The short text is written in spite of its alert, while the number of unusable length gets no
    // tag at all. Callers must therefore go by the returned value and not by whether there is XML.
    EXPECT_TRUE(x.contains(QStringLiteral("<xObs>Curto demais!!</xObs>")));
    EXPECT_FALSE(x.contains(QStringLiteral("<CNPJ>")));
    EXPECT_FALSE(x.contains(QStringLiteral("<CPF>")));
    EXPECT_TRUE(
        evento.Gerador.ListaDeAlertas.join(u'\n').contains(QStringLiteral("Tamanho menor que o mínimo")))
        << evento.Gerador.ListaDeAlertas.join(u'\n').toStdString();
}

TEST(EventoCTe, TheDetailGroupOfEachType) {
    const struct {
        TpcnTpEvento tipo;
        QString esperado;
    } casos[] = {
        {TpcnTpEvento::teCancelamento,
         QStringLiteral(
             "<evCancCTe><descEvento>Cancelamento</descEvento><nProt>135260000000001</nProt><xJust>"
             "Emitido em duplicidade</xJust></evCancCTe>")},
        {TpcnTpEvento::teCancPrestDesacordo,
         QStringLiteral(
             "<evCancPrestDesacordo><descEvento>Cancelamento Prestacao do Servico em Desacordo"
             "</descEvento><nProtEvPrestDes>135260000000001</nProtEvPrestDes></evCancPrestDesacordo>")},
        {TpcnTpEvento::teEPEC, QStringLiteral("<toma4><toma>0</toma><UF>SP</UF><CNPJ>45997418000153</CNPJ>"
                                              "<IE>ISENTO</IE></toma4><modal>01</modal><UFIni>SP</UFIni>"
                                              "<UFFim>PR</UFFim><tpCTe>0</tpCTe><dhEmi>")},
        {TpcnTpEvento::teCancInsucessoEntregaCTe,
         QStringLiteral("<evCancIECTe><descEvento>Cancelamento do Insucesso de Entrega do CT-e</descEvento>"
                        "<nProt>135260000000001</nProt><nProtIE>135260000000002</nProtIE></evCancIECTe>")},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(static_cast<int>(caso.tipo));
        TEventoCTe evento;
        evento.Versao = QStringLiteral("4.00");
        cte::TInfEvento& e = desacordo(evento, chaveCTe(35), QString());
        e.tpEvento = caso.tipo;
        e.detEvento.nProt = QStringLiteral("135260000000001");
        e.detEvento.nProtIE = QStringLiteral("135260000000002");
        e.detEvento.xJust = QStringLiteral("Emitido em duplicidade");
        e.detEvento.UF = QStringLiteral("SP");
        e.detEvento.CNPJCPF = QStringLiteral("45997418000153");
        // Given in small letters; the EPEC group must write it in capitals.
        e.detEvento.IE = QStringLiteral("isento");
        e.detEvento.UFIni = QStringLiteral("SP");
        e.detEvento.UFFim = QStringLiteral("PR");
        e.detEvento.dhEmi = e.dhEvento;
        // The result is ignored, as the test is about the shape of the detail group and not about
        // whether the event is complete.
        evento.GerarXML();
        EXPECT_TRUE(evento.Gerador.ArquivoFormatoXML.contains(caso.esperado))
            << evento.Gerador.ArquivoFormatoXML.toStdString();
    }
}

TEST(EventoCTe, TheAnswerReader) {
    // An element it does not know gives false and leaves the status at zero, so zero means that no
    // answer was read.
    TRetEventoCTe nada;
    nada.Leitor.Arquivo = QStringLiteral("<outraCoisa/>");
    EXPECT_FALSE(nada.LerXml());
    EXPECT_EQ(nada.cStat, 0);

    TRetEventoCTe r;
    r.Leitor.Arquivo =
        QStringLiteral(
            "<retEventoCTe xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\"><infEvento "
            "Id=\"ID1\">"
            "<tpAmb>2</tpAmb><verAplic>X</verAplic><cOrgao>35</cOrgao><cStat>135</cStat><xMotivo>Registrado "
            "&amp; vinculado</xMotivo><chCTe>%1</chCTe><tpEvento>610110</tpEvento><nSeqEvento>1</nSeqEvento>"
            "<dhRegEvento>2026-05-11T10:00:05-03:00</dhRegEvento><nProt>135260000000001</nProt></infEvento>"
            "</retEventoCTe>")
            .arg(chaveCTe(35));
    ASSERT_TRUE(r.LerXml());
    EXPECT_EQ(r.versao, QStringLiteral("4.00"));
    EXPECT_EQ(r.cStat, 135);
    // The escaped ampersand must come back as a plain character.
    EXPECT_EQ(r.xMotivo, QStringLiteral("Registrado & vinculado"));
    // The result is available twice: the status and reason on the reader itself, and the full
    // details in the one entry of this list.
    ASSERT_EQ(r.retEvento.size(), 1u);
    EXPECT_EQ(r.retEvento[0].RetInfEvento.tpEvento, TpcnTpEvento::tePrestDesacordo);
    EXPECT_EQ(r.retEvento[0].RetInfEvento.chCTe, chaveCTe(35));
    EXPECT_EQ(r.retEvento[0].RetInfEvento.nProt, QStringLiteral("135260000000001"));
}

TEST(EventoCTe, AnEventReadBack) {
    TEventoCTe evento;
    evento.Versao = QStringLiteral("4.00");
    desacordo(evento, chaveCTe(35), QStringLiteral("Carga avariada & atrasada"));
    evento.GerarXML();
    TRetEventoCTe r;
    // The same reader also accepts an event, not only an answer to one. In that case the data goes
    // to InfEvento and not to the list of answers.
    r.Leitor.Arquivo = evento.Gerador.ArquivoFormatoXML;
    ASSERT_TRUE(r.LerXml());
    EXPECT_EQ(r.InfEvento.Id, evento.Evento.Items(0).InfEvento.Id);
    EXPECT_EQ(r.InfEvento.tpEvento, TpcnTpEvento::tePrestDesacordo);
    EXPECT_EQ(r.InfEvento.chCTe, chaveCTe(35));
    // The helper gave this with punctuation, so reading back yields the digits that were written
    // and not the original text.
    EXPECT_EQ(r.InfEvento.CNPJ, QStringLiteral("11222333000181"));
    EXPECT_EQ(r.InfEvento.versaoEvento, QStringLiteral("4.00"));
    EXPECT_EQ(r.InfEvento.detEvento.xOBS, QStringLiteral("Carga avariada & atrasada"));
    // The test never sets this description; it comes from the generator, which derives it from the
    // type.
    EXPECT_EQ(r.InfEvento.detEvento.descEvento, QStringLiteral("Prestacao do Servico em Desacordo"));
}

TEST(FiscalCTe, ModelAndSchemaNames) {
    TFiscalCTe cte;
    EXPECT_EQ(cte.Configuracoes().Geral().VersaoDF, TVersaoCTe::ve300);
    EXPECT_EQ(cte.Configuracoes().Geral().ModeloDFCodigo(), 57);
    EXPECT_EQ(cte.GetNomeModeloDFe(), QStringLiteral("CTe"));
    cte.Configuracoes().Geral().SetModeloDF(TModeloCTe::moCTeOS);
    EXPECT_EQ(cte.Configuracoes().Geral().ModeloDFCodigo(), 67);
    EXPECT_EQ(cte.GetNomeModeloDFe(), QStringLiteral("CTeOS"));
    // The model is still CT-e OS here, and its events use the same schema name as those of the
    // CT-e. A service name that belongs to NF-e gives an empty string.
    EXPECT_EQ(cte.NomeSchemaDoServico(QStringLiteral("RecepcaoEvento")), QStringLiteral("EventoCTe"));
    EXPECT_EQ(cte.NomeSchemaDoServico(QStringLiteral("NFeRecepcaoEvento4")), QString());

    cte.Configuracoes().Arquivos().SetPathSchemas(QStringLiteral("/esquemas"));
    // Version 0 gives no file name at all, while 4 is written with two decimals, as v4.00.
    EXPECT_EQ(cte.GerarNomeArqSchemaEvento(TSchemaCTe::schevPrestDesacordo, 0), QString());
    EXPECT_EQ(cte.GerarNomeArqSchemaEvento(TSchemaCTe::schevPrestDesacordo, 4),
              QStringLiteral("/esquemas/evPrestDesacordo_v4.00.xsd"));
}

} // namespace
