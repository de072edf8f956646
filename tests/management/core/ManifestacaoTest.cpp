/*
 * Pins the rules for answering received fiscal documents, from choosing an operation to reading
 * the reply. dadosOperacao gives an operation's event code, limit and register data; that code
 * feeds the query for events already held. Before sending, the selection and the justification are
 * checked. Afterwards the reply's status code becomes an outcome, and the registration date may be
 * read from its message text.
 */
#include "Manifestacao.h"
#include "Exception.h"
#include "SentidoSql.h"

#include <gtest/gtest.h>

using namespace gerenciar;

namespace {

// Kept by hand: a new operation goes unchecked by the event query test until it is added here, and
// it needs its own row in the table of the next test.
const TOperacao todas[] = {TOperacao::opConfirmacao, TOperacao::opDesconhecimento,
                           TOperacao::opOperacaoNaoRealizada, TOperacao::opConfirmacaoCTe,
                           TOperacao::opDesacordo};

} // namespace

TEST(Manifestacao, CadaOperacaoTemSeuEventoLimiteERegistro) {
    struct Caso {
        TOperacao op;
        bool nfe;
        const char* codigo;
        int limite;
        bool justificativa;
        const char* operacaoUsuario;
        int tipoEvento;
    };
    const Caso casos[] = {
        {TOperacao::opConfirmacao, true, "210200", 35, false, "CONFIRMAÇÃO NF-E", 184},
        {TOperacao::opDesconhecimento, true, "210220", 20, true, "DESCONHECIMENTO OPERAÇÃO", 186},
        {TOperacao::opOperacaoNaoRealizada, true, "210240", 20, true, "OPERAÇÃO NÃO REALIZADA", 187},
        {TOperacao::opConfirmacaoCTe, false, "999999", 20, false, "CONFIRMAÇÃO CT-E", 226},
        {TOperacao::opDesacordo, false, "610110", 20, true, "DESACORDO CT-E", 210},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.codigo);
        const DadosOperacao& d = dadosOperacao(c.op);
        EXPECT_EQ(d.nfe, c.nfe);
        EXPECT_EQ(d.codigoEvento, QString::fromUtf8(c.codigo));
        EXPECT_EQ(d.limite, c.limite);
        EXPECT_EQ(d.pedeJustificativa, c.justificativa);
        // The expected texts have accents, so they must be decoded as UTF-8. The length check
        // below then counts characters and not bytes.
        EXPECT_EQ(d.operacaoUsuario, QString::fromUtf8(c.operacaoUsuario));
        // The register column holds at most 50 characters.
        EXPECT_LE(d.operacaoUsuario.size(), 50);
        EXPECT_EQ(d.tipoEvento, c.tipoEvento);
        // The notices need only exist; their wording is left free here.
        EXPECT_FALSE(d.avisoLimite.isEmpty());
        EXPECT_FALSE(d.avisoDescartadas.isEmpty());
        EXPECT_FALSE(d.avisoCancelada.isEmpty());
    }
}

// Cancellation outranks processing whatever the order of the selection: with a processed note
// first and a cancelled one second, the cancellation message is still given. An empty selection is
// not refused here, and opConfirmacaoCTe lets even a cancelled document through.
TEST(Manifestacao, TodoDocumentoSelecionadoEhVerificadoNaoSoOdoCursor) {
    // Compared whole, so the blank that closes these messages is part of what is expected.
    const QString canceladaNFe =
        QStringLiteral("NF-e com situação cancelada. Não é permitido a alteração da mesma! ");
    const QString processada =
        QStringLiteral("NF-e já processada na Vesk. Nâo é permitido a alteração da mesma! ");
    const QString canceladoCTe =
        QStringLiteral("CT-e com situação cancelada. Não é permitido a alteração da mesma! ");
    const DocumentoSelecionado autorizada{QStringLiteral("A"), QStringLiteral("P")};
    // The letter C means different things by position: in the first field it marks a cancelled
    // document, in the second one already processed.
    const DocumentoSelecionado cancelada{QStringLiteral("C"), QStringLiteral("P")};
    const DocumentoSelecionado escriturada{QStringLiteral("A"), QStringLiteral("C")};
    struct Caso {
        TOperacao op;
        QList<DocumentoSelecionado> selecao;
        QString esperado;
    };
    const Caso casos[] = {
        {TOperacao::opConfirmacao, {autorizada, autorizada}, {}},
        // The cancelled note is the last one, far from the cursor.
        {TOperacao::opConfirmacao, {autorizada, autorizada, cancelada}, canceladaNFe},
        {TOperacao::opDesconhecimento, {autorizada, escriturada}, processada},
        {TOperacao::opOperacaoNaoRealizada, {escriturada, cancelada}, canceladaNFe},
        {TOperacao::opDesacordo, {autorizada, cancelada}, canceladoCTe},
        // A CT-e has no processing state at the firm.
        {TOperacao::opDesacordo, {escriturada}, {}},
        {TOperacao::opConfirmacaoCTe, {cancelada, escriturada}, {}},
        {TOperacao::opConfirmacao, {}, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(static_cast<int>(c.op));
        EXPECT_EQ(recusaDaSelecao(c.op, c.selecao), c.esperado);
    }
}

TEST(Manifestacao, LeituraDoEventoDoDocumento) {
    // The document's events of that code: what the read asks, not how it is spelt.
    const SentidoSql sentido = sentidoSql(sqlEventoDoDocumento(QStringLiteral("210200"), 42));
    // The source is compared as one text, so the joined tables and the join condition are fixed,
    // aliases included.
    EXPECT_EQ(sentido.origem, QStringLiteral("dbo.NFE_EVENTOS E INNER JOIN dbo.TIPO_EVENTOS T ON(T.TPE_ID = "
                                             "E.NFE_EVENTOS_FK_TP_EVENTO)"));
    EXPECT_EQ(sentido.condicoes, (QStringList{QStringLiteral("E.NFE_EVENTOS_FK_NFE = 42"),
                                              QStringLiteral("T.TPE_CODIGO = '210200'")}));
    // The code goes into the SQL as a quoted literal, so anything but six digits throws: empty,
    // five or seven digits, a quote or a letter in the last place.
    for (const char* ruim : {"", "21020", "2102000", "21020'", "21020a"}) {
        SCOPED_TRACE(ruim);
        EXPECT_THROW(sqlEventoDoDocumento(QString::fromUtf8(ruim), 42), Exception);
    }
    // Ties the two functions together: the codes dadosOperacao hands out must pass the check that
    // sqlEventoDoDocumento makes.
    for (TOperacao op : todas)
        EXPECT_NO_THROW(sqlEventoDoDocumento(dadosOperacao(op).codigoEvento, 1));
}

// The minimum is 15 characters after the outer blanks and line breaks are dropped. 14 letters
// padded to 18 characters are refused, 15 letters pass, and 30 blanks count as nothing.
TEST(Manifestacao, JustificativaContaSoOTextoSemEspacos) {
    EXPECT_FALSE(
        justificativaAceita(QStringLiteral("  ") + QString(14, QLatin1Char('A')) + QStringLiteral("\n ")));
    EXPECT_TRUE(
        justificativaAceita(QStringLiteral("  ") + QString(15, QLatin1Char('A')) + QStringLiteral("  ")));
    EXPECT_FALSE(justificativaAceita(QString(30, QLatin1Char(' '))));
}

// The two readings differ on 656 alone: no outcome for an NF-e, a rejection for a disagreement.
// 488 and 659, the neighbours of 489 and 658, have no outcome, so a rule that widened those codes
// into a range would fail.
TEST(Manifestacao, DesfechoPorCodigoDaResposta) {
    struct Caso {
        int cStat;
        Desfecho nfe;
        Desfecho desacordo;
    };
    const Caso casos[] = {
        {135, Desfecho::Registrado, Desfecho::Registrado}, {136, Desfecho::Registrado, Desfecho::Registrado},
        {128, Desfecho::Registrado, Desfecho::Registrado}, {573, Desfecho::Rejeitado, Desfecho::Rejeitado},
        {489, Desfecho::Rejeitado, Desfecho::Rejeitado},   {658, Desfecho::Rejeitado, Desfecho::Rejeitado},
        {631, Desfecho::Rejeitado, Desfecho::Rejeitado},   {656, Desfecho::Nenhum, Desfecho::Rejeitado},
        {488, Desfecho::Nenhum, Desfecho::Nenhum},         {659, Desfecho::Nenhum, Desfecho::Nenhum},
        {0, Desfecho::Nenhum, Desfecho::Nenhum},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cStat);
        EXPECT_EQ(desfechoNFe(c.cStat), c.nfe);
        EXPECT_EQ(desfechoDesacordo(c.cStat), c.desacordo);
    }
}

// The tag is found in any case and the time after the date may be missing.
TEST(Manifestacao, DataDeRegistroDoEventoJaRegistrado) {
    EXPECT_EQ(dataRegistroEvento(
                  QStringLiteral("Rejeicao: Duplicidade de evento [dhRegEvento:2023-08-01T10:15:00-03:00]")),
              QDate(2023, 8, 1));
    EXPECT_EQ(dataRegistroEvento(QStringLiteral("x DHREGEVENTO:2024-02-29")), QDate(2024, 2, 29));
    // The date must follow the colon directly, with padded month and day, and must exist in the
    // calendar: 2023-02-30 gives no value, not an invalid date.
    for (const char* sem : {"Rejeicao: Duplicidade de evento", "dhRegEvento:", "dhRegEvento:2023-8-1T10",
                            "dhRegEvento:2023-02-30T00:00:00", "dhRegEvento: 2023-08-01"}) {
        SCOPED_TRACE(sem);
        EXPECT_FALSE(dataRegistroEvento(QString::fromUtf8(sem)).has_value());
    }
}

// The state is the key's first two digits, 35 or 41 here. 99 and 00 are refused although they are
// digits, so the pair must also be a known state code; text too short to hold a pair gives no
// value.
TEST(Manifestacao, EstadoDaChaveDoCTe) {
    EXPECT_EQ(codigoUFDaChave(QStringLiteral("35230812345678000199570010000001231000001230")), 35);
    EXPECT_EQ(codigoUFDaChave(QStringLiteral("41230812345678000199570010000001231000001230")), 41);
    for (const char* ruim : {"99230812345678000199570010000001231000001230", "00", "", "3", "A5230812"}) {
        SCOPED_TRACE(ruim);
        EXPECT_FALSE(codigoUFDaChave(QString::fromUtf8(ruim)).has_value());
    }
}
