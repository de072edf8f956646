/*
 * Exercises the popup that queues an NF-e key for XML download, driving SaveDownXMLClick against
 * an application server process and a scripted set of dialogs. Each test seeds or starts a server
 * through servidorCom, wraps it in a Popup, queues the answers the dialogs will need and then
 * clicks. The outcome is judged on three sides: the manterAberto and manterTexto flags returned,
 * the dialogs recorded, and the NFE_PROCESSAMENTO rows that filaDe reads back over REST. Replies
 * have to be queued before the click that asks for them, and a fresh Popup starts with no recorded
 * dialogs.
 */
#include "ConsultaFixture.h"

#include "DialogosRoteirizados.h"
#include "SolicitacaoDownloadXML.h"
#include "pcnAuxiliar.h"

#include "Rest.Entity.Tarvelin.h"
#include "TFDMemTable.h"

#include <gtest/gtest.h>

namespace {

// The default emitter of the keys built here. Its last two digits are valid CNPJ check digits,
// which the popup's validation depends on; changing just the last one, as cnpjRuim does, makes the
// key invalid.
const QString kEmitente = QStringLiteral("45997418000153");

// An NF-e key of August 2023 from `cnpj`, number `numero`, with its check digit.
QString chaveNFe(int numero, const QString& cnpj = kEmitente) {
    // 6 digits of prefix, 14 of CNPJ, 5 of model and series, 9 of number and 9 more make 43, and
    // the check digit brings the key to 44. Number 1001 is padded to 000001001. The CNPJ therefore
    // sits at indexes 6 to 19 and the check digit at index 43, positions that the invalid-key
    // cases rely on.
    const QString corpo = QStringLiteral("352308") + cnpj + QStringLiteral("55001") +
                          QString::number(numero).rightJustified(9, u'0') + QStringLiteral("112345678");
    int digito = 0;
    DigitoDaChave(corpo, digito);
    return corpo + QString::number(digito);
}

// The NFE_PROCESSAMENTO rows of type "N" for the key, as "company|state|situation|manifestation|
// emitter|user", in text order.
QStringList filaDe(const AppServerProcess& servidor, const QString& chave) {
    TFDMemTable t;
    TRestEntityTarvelin e(servidor.config(), QString(), QString());
    // The rows are read through the same REST server the popup writes to, so each call is itself a
    // request to it. The WHERE clause filters by the key alone, so rows of other companies come
    // back too.
    e.ler(t, QStringLiteral("SELECT NFPROC_FK_EMPRESA, NFPROC_REGISTRO_PROCESSADO, NFPROC_SITUACAO_NFE, "
                            "NFPROC_SITUACAO_MANIFESTO, NFPROC_CNPJ_EMIT, NFPROC_FK_USUARIO, "
                            "NFPROC_DATA_HORA_GRAVACAO FROM dbo.NFE_PROCESSAMENTO WHERE NFPROC_CHAVE = '") +
                 chave + QStringLiteral("' ORDER BY NFPROC_ID"));
    QStringList linhas;
    for (t.First(); !t.Eof(); t.Next()) {
        QStringList partes;
        for (const char* c : {"NFPROC_FK_EMPRESA", "NFPROC_REGISTRO_PROCESSADO", "NFPROC_SITUACAO_NFE",
                              "NFPROC_SITUACAO_MANIFESTO", "NFPROC_CNPJ_EMIT", "NFPROC_FK_USUARIO"})
            partes << t.FieldByName(QString::fromLatin1(c))->AsString();
        linhas << partes.join(u'|');
    }
    // Sorting makes the result independent of row ids, so a caller that builds an expected list by
    // appending must sort it as well.
    linhas.sort();
    return linhas;
}

// Builds one seed INSERT with situation 1 and manifestation "S" fixed, leaving the emitter and
// user columns unset. The parameters go estado then tipo, while the SQL takes the type first,
// hence the swapped order in the last arg call. For example, id 900, company 1 and state "F" give
// VALUES (900, 1, key, 'N', 1, 'F', 'S').
QString linhaSeed(int id, int empresa, const QString& chave, const QString& estado,
                  const QString& tipo = QStringLiteral("N")) {
    return QStringLiteral("INSERT INTO NFE_PROCESSAMENTO (NFPROC_ID, NFPROC_FK_EMPRESA, NFPROC_CHAVE, "
                          "NFPROC_TIPO, NFPROC_SITUACAO_NFE, NFPROC_REGISTRO_PROCESSADO, "
                          "NFPROC_SITUACAO_MANIFESTO) VALUES (%1, %2, '%3', '%4', 1, '%5', 'S');\n")
        .arg(id)
        .arg(empresa)
        .arg(chave, tipo, estado);
}

// The fixed time the popup's clock returns, so that the recorded timestamp can be compared
// exactly.
const QDateTime kAgora(QDate(2023, 8, 15), QTime(10, 30, 0));

// Joins the popup logic to its scripted dialogs and fixed clock. The servidor passed in must still
// be running when a click is made.
struct Popup {
    explicit Popup(const AppServerProcess& servidor)
        : solicitacao(servidor.config(), dialogos, nullptr, [] { return kAgora; }) {}
    // Must stay declared before solicitacao: members are built in declaration order, and
    // solicitacao's constructor receives this object.
    DialogosRoteirizados dialogos;
    TSolicitacaoDownloadXML solicitacao;
};

const QString kInvalida = QStringLiteral("Informe uma Chave de Acesso válida.");

TEST(SolicitacaoDownloadXML, ChaveInvalidaNaoChegaAoServidorEMantemOTexto) {
    const QString boa = chaveNFe(1001);
    QString digitoErrado = boa;
    // Adds one to the check digit, with 9 wrapping to 0, so the key stays 44 digits long and
    // differs from the valid one only there.
    digitoErrado[43] = QChar(u'0' + (boa.at(43).digitValue() + 1) % 10);
    // The CNPJ inside the key fails its own check digits, while the key's check digit is right.
    const QString cnpjRuim = chaveNFe(1001, QStringLiteral("45997418000154"));
    QString comLetras = boa;
    // Overwrites indexes 8 to 10, inside the CNPJ, without changing the length, so this case is
    // not rejected for its size.
    comLetras.replace(8, 3, QStringLiteral("ABC"));
    const struct {
        const char* caso;
        QString texto;
    } casos[] = {
        {"vazia", QString()},
        {"só brancos", QStringLiteral("   ")},
        {"43 caracteres", boa.left(43)},
        {"45 caracteres", boa + u'1'},
        {"letras no CNPJ", comLetras},
        {"dígito verificador errado", digitoErrado},
        {"CNPJ do emitente inválido", cnpjRuim},
    };
    TempDir dir;
    auto servidor = servidorCom(dir, {EmpresaDaConsulta{}});
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        Popup p(*servidor);
        const auto r = p.solicitacao.SaveDownXMLClick(loginDe(1), c.texto);
        EXPECT_TRUE(r.manterAberto);
        EXPECT_TRUE(r.manterTexto);
        // A single dialog, the error, also proves that the question about another key was not
        // asked; no reply is scripted for it.
        ASSERT_EQ(p.dialogos.chamadas().size(), 1);
        EXPECT_EQ(p.dialogos.mensagens(TipoMensagem::Erro), QStringList{kInvalida});
    }
    // One server serves all the cases, so this covers every click above. Calling filaDe in this
    // test would break the check, since its read is a request too.
    EXPECT_TRUE(servidor->requests().isEmpty());
}

TEST(SolicitacaoDownloadXML, ChaveNovaEntraNaFilaDaEmpresaAtiva) {
    TempDir dir;
    const QString chave = chaveNFe(1002);
    auto servidor = servidorCom(dir, {EmpresaDaConsulta{}});
    Popup p(*servidor);
    // Answering yes keeps the popup open for another key but lets the text go, which is why
    // manterAberto and manterTexto differ below.
    p.dialogos.responder(Resposta::Sim);
    // Blanks around a pasted key are no part of it.
    const auto r = p.solicitacao.SaveDownXMLClick(loginDe(1), QStringLiteral("  ") + chave + u' ');
    EXPECT_TRUE(r.manterAberto);
    EXPECT_FALSE(r.manterTexto);
    EXPECT_EQ(p.dialogos.mensagens(TipoMensagem::Informacao),
              QStringList{QStringLiteral("Documento XML registrado com Sucesso!")});
    EXPECT_EQ(p.dialogos.mensagens(TipoMensagem::Confirmacao),
              QStringList{QStringLiteral("Informar outra chave?")});
    // Company 1, state "F", situation 1, manifestation "S", the emitter and user 5. The emitter
    // was never typed on its own: it equals the CNPJ inside the key.
    EXPECT_EQ(filaDe(*servidor, chave),
              QStringList{QStringLiteral("1|F|1|S|") + kEmitente + QStringLiteral("|5")});

    TFDMemTable t;
    TRestEntityTarvelin e(servidor->config(), QString(), QString());
    // There is no WHERE clause, so this relies on the server starting without queue rows and the
    // click having added the only one.
    e.ler(t, QStringLiteral("SELECT NFPROC_TIPO, NFPROC_DATA_HORA_GRAVACAO FROM dbo.NFE_PROCESSAMENTO"));
    t.First();
    EXPECT_EQ(t.FieldByName(QStringLiteral("NFPROC_TIPO"))->AsString(), QStringLiteral("N"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"))->AsDateTime(), kAgora);
}

// What a key already known gives, by who holds it and in which state. Only this company's queue
// counts.
TEST(SolicitacaoDownloadXML, ChaveJaConhecidaPorEstadoEEmpresa) {
    // An empty mensagem means the key is accepted silently, as for states "F" and "N" of this
    // company; tipoMensagem is then not looked at. The question about another key is expected in
    // every case.
    const struct {
        const char* caso;
        int empresaDaLinha;
        QString estado;
        QString tipo;
        TipoMensagem tipoMensagem;
        QString mensagem; // empty: none
        bool acrescenta;  // a new "F" row for company 1
    } casos[] = {
        {"F desta empresa", 1, QStringLiteral("F"), QStringLiteral("N"), TipoMensagem::Informacao, QString(),
         false},
        {"N desta empresa", 1, QStringLiteral("N"), QStringLiteral("N"), TipoMensagem::Informacao, QString(),
         false},
        {"P desta empresa", 1, QStringLiteral("P"), QStringLiteral("N"), TipoMensagem::Aviso,
         QStringLiteral("Documento XML já registrado na fila de processamento."), false},
        {"S desta empresa", 1, QStringLiteral("S"), QStringLiteral("N"), TipoMensagem::Informacao,
         QStringLiteral("Documento XML já integrado."), false},
        {"P de outra empresa", 2, QStringLiteral("P"), QStringLiteral("N"), TipoMensagem::Informacao,
         QStringLiteral("Documento XML registrado com Sucesso!"), true},
        {"evento desta empresa", 1, QStringLiteral("P"), QStringLiteral("E"), TipoMensagem::Informacao,
         QStringLiteral("Documento XML registrado com Sucesso!"), true},
    };
    EmpresaDaConsulta outra;
    outra.id = 2;
    outra.cnpj = QStringLiteral("06990590000123");
    QString seed;
    // Ids run from 900 to 905 and the key numbers from 2900 to 2905. Each case has a key of its
    // own, so the cases can share one server without seeing each other's rows.
    int id = 900;
    QStringList chaves;
    for (const auto& c : casos) {
        chaves << chaveNFe(2000 + id);
        seed += linhaSeed(id, c.empresaDaLinha, chaves.last(), c.estado, c.tipo);
        ++id;
    }
    TempDir dir;
    auto servidor = servidorCom(dir, {EmpresaDaConsulta{}, outra}, {}, seed);
    int i = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const QString chave = chaves.at(i++);
        const QStringList antes = filaDe(*servidor, chave);
        Popup p(*servidor);
        p.dialogos.responder(Resposta::Nao);
        const auto r = p.solicitacao.SaveDownXMLClick(loginDe(1), chave);
        EXPECT_FALSE(r.manterAberto);
        EXPECT_FALSE(r.manterTexto);
        // Collects the text of every dialog but the question, whatever its type, so an extra
        // message of an unexpected type fails the comparison. The type itself is checked
        // separately afterwards.
        QStringList mensagens;
        for (const auto& m : p.dialogos.chamadas())
            if (m.tipoMensagem != TipoMensagem::Confirmacao)
                mensagens << m.texto;
        EXPECT_EQ(mensagens, c.mensagem.isEmpty() ? QStringList() : QStringList{c.mensagem});
        if (!c.mensagem.isEmpty()) {
            EXPECT_EQ(p.dialogos.mensagens(c.tipoMensagem), QStringList{c.mensagem});
        }
        EXPECT_EQ(p.dialogos.mensagens(TipoMensagem::Confirmacao),
                  QStringList{QStringLiteral("Informar outra chave?")});
        // The seeded row must survive unchanged, whether or not one is added. For the key held by
        // company 2, the list grows from one row to two, and after sorting company 1's new "F" row
        // comes first.
        const QStringList depois = filaDe(*servidor, chave);
        QStringList esperado = antes;
        if (c.acrescenta)
            esperado << QStringLiteral("1|F|1|S|") + kEmitente + QStringLiteral("|5");
        esperado.sort();
        EXPECT_EQ(depois, esperado);
    }
}

// A note the consultation completed ("N", with its XML) and the firm's back office then filed: the
// key asked for again is already integrated, and nothing is queued.
TEST(SolicitacaoDownloadXML, ChaveArquivadaPeloBackOfficeJaEstaIntegrada) {
    const QString chave = chaveNFe(1005);
    const QByteArray nota =
        QStringLiteral("<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe "
                       "Id=\"NFe%1\" versao=\"4.00\"><ide><serie>1</serie><nNF>1005</nNF><dhEmi>"
                       "2023-08-10T10:15:00-03:00</dhEmi></ide><emit><CNPJ>%2</CNPJ><xNome>Fornecedor Gama "
                       "Ltda</xNome></emit><total><ICMSTot><vNF>24.00</vNF></ICMSTot></total></infNFe></NFe>"
                       "</nfeProc>")
            .arg(chave, kEmitente)
            .toUtf8();
    // The XML goes in as a hexadecimal blob literal, so its quotes and markup cannot clash with
    // the SQL quoting.
    const QString seed =
        QStringLiteral(
            "INSERT INTO NFE_PROCESSAMENTO (NFPROC_ID, NFPROC_FK_EMPRESA, NFPROC_FK_USUARIO, "
            "NFPROC_CHAVE, NFPROC_TIPO, NFPROC_SITUACAO_NFE, NFPROC_DATA_HORA_GRAVACAO, "
            "NFPROC_REGISTRO_PROCESSADO, NFPROC_SITUACAO_MANIFESTO, NFPROC_CNPJ_EMIT, "
            "NFPROC_RAZAO_EMIT, NFPROC_XML) VALUES (950, 1, 5, '%1', 'N', 1, '2023-08-14 09:00:00', "
            "'N', 'C', '%2', 'Fornecedor Gama Ltda', X'%3');\n")
            .arg(chave, kEmitente, QString::fromLatin1(nota.toHex()));
    TempDir dir;
    auto servidor = servidorCom(dir, {EmpresaDaConsulta{}}, {}, seed);
    const QString integracao = servidor->integrarBackOffice();
    // These assertions check the precondition rather than the popup: filing must have moved the
    // seeded row from "N" to "S", with manifestation "C", emitter and user kept. Without that, the
    // click would meet state "N", which gives no message.
    ASSERT_TRUE(integracao.startsWith(QStringLiteral("Sucess:"))) << integracao.toStdString();
    ASSERT_FALSE(integracao.contains(QStringLiteral("ERRO"))) << integracao.toStdString();
    const QStringList arquivada = QStringList{QStringLiteral("1|S|1|C|") + kEmitente + QStringLiteral("|5")};
    ASSERT_EQ(filaDe(*servidor, chave), arquivada);

    Popup p(*servidor);
    p.dialogos.responder(Resposta::Nao);
    const auto r = p.solicitacao.SaveDownXMLClick(loginDe(1), chave);
    EXPECT_FALSE(r.manterAberto);
    EXPECT_EQ(p.dialogos.mensagens(TipoMensagem::Informacao),
              QStringList{QStringLiteral("Documento XML já integrado.")});
    EXPECT_TRUE(p.dialogos.mensagens(TipoMensagem::Aviso).isEmpty());
    EXPECT_EQ(filaDe(*servidor, chave), arquivada);
}

TEST(SolicitacaoDownloadXML, MesmaChaveDuasVezesFicaUmaLinha) {
    TempDir dir;
    const QString chave = chaveNFe(1003);
    auto servidor = servidorCom(dir, {EmpresaDaConsulta{}});
    Popup p(*servidor);
    // One reply for each click, in order: yes after the first, no after the second. The second
    // click finds the "F" row left by the first, so it adds neither a message nor a row.
    p.dialogos.responder(Resposta::Sim);
    p.dialogos.responder(Resposta::Nao);
    p.solicitacao.SaveDownXMLClick(loginDe(1), chave);
    const auto r = p.solicitacao.SaveDownXMLClick(loginDe(1), chave);
    EXPECT_FALSE(r.manterAberto);
    EXPECT_EQ(p.dialogos.mensagens(TipoMensagem::Informacao),
              QStringList{QStringLiteral("Documento XML registrado com Sucesso!")});
    EXPECT_EQ(filaDe(*servidor, chave).size(), 1);
}

// A server that fails the look-up, the id or the insert: the user is told why, nothing is shown as
// registered, no question is asked, and the popup keeps the key for another try.
TEST(SolicitacaoDownloadXML, FalhaDoServidorMantemOPopupEAChave) {
    // Each case starts its own server, because opcoes are given at start-up. NFPROC_CSTAT, named
    // for the refused read, is absent from filaDe's SELECT and should stay so, as the last check
    // reads the queue from that same server.
    const struct {
        const char* caso;
        QStringList opcoes;
        QString trecho; // part of the reason the message carries
    } casos[] = {
        {"leitura recusada", {QStringLiteral("--fail-get"), QStringLiteral("NFPROC_CSTAT")}, QString()},
        {"sequência recusada",
         {QStringLiteral("--fail-sequence"), QStringLiteral("GERA_ID_PROCESSAMENTO")},
         QStringLiteral("GERA_ID_PROCESSAMENTO")},
        {"gravação recusada", {QStringLiteral("--refuse-write"), QStringLiteral("1")}, QString()},
    };
    const QString prefixo =
        QStringLiteral("Não foi possivel Salvar a Solicitação de Download XML Pendente. ");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TempDir dir;
        const QString chave = chaveNFe(1004);
        auto servidor = servidorCom(dir, {EmpresaDaConsulta{}}, c.opcoes);
        Popup p(*servidor);
        const auto r = p.solicitacao.SaveDownXMLClick(loginDe(1), chave);
        EXPECT_TRUE(r.manterAberto);
        EXPECT_TRUE(r.manterTexto);
        ASSERT_EQ(p.dialogos.chamadas().size(), 1);
        const QStringList erros = p.dialogos.mensagens(TipoMensagem::Erro);
        ASSERT_EQ(erros.size(), 1);
        EXPECT_TRUE(erros.first().startsWith(prefixo)) << erros.first().toStdString();
        // Something must follow the fixed prefix, which is what demands a reason in the cases that
        // name no trecho.
        EXPECT_GT(erros.first().size(), prefixo.size());
        EXPECT_TRUE(erros.first().contains(c.trecho)) << erros.first().toStdString();
        EXPECT_TRUE(filaDe(*servidor, chave).isEmpty());
    }
}

} // namespace
