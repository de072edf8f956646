// The management window sending events through the SEFAZ stand-in, its event tab, and its hand-off
// of a note to Zededa (a stub program in the installation folder), offscreen, against the
// application-server stand-in.

#include "EnvioManifestacao.h"
#include "AbaEventos.h"
#include "ApoioJanelas.h"
#include "AppServerProcess.h"
#include "BancoStandin.h"
#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "DialogosRoteirizados.h"
#include "EntregaZededa.h"
#include "EsperarAte.h"
#include "GerenciarModel.h"
#include "InstallationSettings.h"
#include "Lancador.h"
#include "Loading.h"
#include "LoadingOverlay.h"
#include "Pkcs11Token.h"
#include "PortalProcess.h"
#include "QDUtils.h"
#include "RegistroMemoria.h"
#include "SefazProcess.h"
#include "SementeConsulta.h"
#include "SoftHsmToken.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "cPerfilUsuario.h"
#include "uGerenciarDFe.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QUrl>

#include <memory>

#include <unistd.h>

namespace {

// The active company's CNPJ as bare digits. It names the company's folder in the SEFAZ ledger, so
// scripts and summaries must be written under it, and it is the author expected in each signed
// event; the window gets the same number with its punctuation.
const QString kAutor = QStringLiteral("11222333000181");

CertificateFactory& fabrica() {
    static CertificateFactory f;
    return f;
}

// Puts the cursor of a list on the row of this id.
void posicionar(TfrmGerenciarDFe& janela, QTableView* grade, GerenciarModel* modelo, int id) {
    // The id is first turned into the note's key, and the view is then searched by that key, so a
    // row number in the data set is not taken for a row number in the grid.
    TFDMemTable& t = janela.notas();
    // A failed ASSERT leaves this helper but not the test that called it: the test goes on with
    // whatever row was current before.
    ASSERT_TRUE(t.Locate(QStringLiteral("NFE_ID"), id));
    const QString chave = t.FieldByName(QStringLiteral("NFE_CHAVE"))->AsString();
    const int coluna = modelo->coluna(QStringLiteral("NFE_CHAVE"));
    for (int r = 0; r < grade->model()->rowCount(); ++r)
        if (grade->model()->index(r, coluna).data(Qt::EditRole).toString() == chave) {
            grade->setCurrentIndex(grade->model()->index(r, coluna));
            return;
        }
    ADD_FAILURE() << "no row " << id;
}

// Moves the data set's cursor as a side effect. An id missing from the list gives "?", which
// matches none of the states the tests expect ("0" still waiting, "2" failed, "3" registered), so
// the comparison fails instead of reading another note's field.
QString estadoDe(TfrmGerenciarDFe& janela, int id) {
    TFDMemTable& t = janela.notas();
    return t.Locate(QStringLiteral("NFE_ID"), id) ? t.FieldByName(QStringLiteral("Situacao_Temp"))->AsString()
                                                  : QStringLiteral("?");
}

class EnvioEventos : public ::testing::Test {
protected:
    void SetUp() override {
        // The installation folder: the schemas the build made, and Zededa.
        instalacao = dir.file(QStringLiteral("instalacao"));
        // The folder is a real one of this test, with links inside it, so a test can rename it
        // away while the build's own schemas stay where they are. It must exist first, because
        // linking does not create missing folders.
        QDir().mkpath(instalacao + QStringLiteral("/Schemas"));
        for (const char* s : {"NFe", "CTe"})
            ASSERT_TRUE(QFile::link(QStringLiteral(TARVELIN_BUILD_DIR "/Schemas/") + QLatin1String(s),
                                    instalacao + QStringLiteral("/Schemas/") + QLatin1String(s)));
        // Some tests remove this copy to have an installation without the program, or put the real
        // one in its place.
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(TARVELIN_ZEDEDA_STUB), instalacao + QStringLiteral("/Zededa")));
        QDir().mkpath(dir.file(QStringLiteral("ledger/")) + kAutor);

        // The authority is handed over when the process is built, so a derived fixture that wants
        // another one must set the pointer before it calls this SetUp.
        sefaz = std::make_unique<SefazProcess>(
            autoridade ? *autoridade : fabrica(),
            QStringList{QStringLiteral("--ledger"), dir.file(QStringLiteral("ledger"))});
        const QString nfe = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4");
        const QString cte = QStringLiteral("http://www.portalfiscal.inf.br/cte/wsdl/CTeRecepcaoEventoV4");
        // NF-e events have a single entry, the national body's, whatever the company's state.
        QList<ServicoDaTabela> servicos{{QStringLiteral("NFe_AN_H"), QStringLiteral("RecepcaoEvento_1.00"),
                                         sefaz->url(QStringLiteral("/ws/NFeRecepcaoEvento4.asmx")), nfe,
                                         nfe + QStringLiteral("/nfeRecepcaoEvento")}};
        // CT-e events go by state. PR is the active company's state and SP the state of keys that
        // begin with 35, so both have a service and a send by the wrong rule would still find one;
        // the tests therefore look at the state code inside the request.
        for (const char* uf : {"SP", "PR"})
            servicos << ServicoDaTabela{QStringLiteral("CTe_%1_H").arg(QLatin1String(uf)),
                                        QStringLiteral("RecepcaoEvento_4.00"),
                                        sefaz->url(QStringLiteral("/ws/CTeRecepcaoEventoV4")), cte,
                                        cte + QStringLiteral("/cteRecepcaoEvento")};
        arquivoServicos = dir.write(QStringLiteral("servicos.ini"), tabelaDeServicos(servicos));

        // The company with its certificate stored on the server, beside the management seeds.
        EmpresaDaConsulta e;
        // The id ties the pieces together: the window's active company, the rows of NFE picked
        // below and the configuration the tests alter all use 8.
        e.id = 8;
        e.cnpj = kAutor;
        e.serie = QStringLiteral("0A1B2C");
        e.versaoCTe = QStringLiteral("4.00");
        e.certificadoNoBanco = QStringLiteral("S");
        // The file is protected with the same password that is stored beside it in the next field;
        // if the two differed, the certificate could not be opened.
        e.pfx = fabrica().company("1234").pfx;
        e.senhaPfx = QStringLiteral("1234");
        QStringList empresa;
        // Keeps just the company's own rows from a larger seed, a line at a time, so a statement
        // must fit on one line to be kept whole. The blank after CONFIGURACAO keeps out tables
        // whose names merely begin with that word.
        for (const QString& linha : sementeConsulta({e}).split(u'\n'))
            if (linha.startsWith(QLatin1String("INSERT INTO EMPRESA")) ||
                linha.startsWith(QLatin1String("INSERT INTO CONFIGURACAO ")))
                empresa << linha;
        const QString seedEmpresa = dir.write(QStringLiteral("empresa.sql"), empresa.join(u'\n').toUtf8());
        arquivoBanco = dir.file(QStringLiteral("principal.db"));
        servidor = std::make_unique<AppServerProcess>(
            QStringList{QStringLiteral("--db"), arquivoBanco, QStringLiteral("--seed"),
                        QStringLiteral(TARVELIN_SEED_GERENCIAR), QStringLiteral("--seed"),
                        QStringLiteral(TARVELIN_SEED_MANIFESTACAO), QStringLiteral("--seed"), seedEmpresa,
                        QStringLiteral("--hold")});
        // Opens the very file the server works on, so a test can check rows or break the
        // configuration without passing through the window.
        banco = std::make_unique<Banco>(arquivoBanco);

        // The authority holds every document the company's rows name: the summary of each in the
        // company's folder, the CT-e among its CT-e documents.
        int nsu = 0;
        // One counter runs over both kinds of document. Rows of type N, C, N give 1-resNFe.xml,
        // CTe/2-resCTe.xml and 3-resNFe.xml, so no two summaries share a number.
        for (const QVariantMap& l :
             banco->linhas(QStringLiteral("SELECT NFE_TIPO, NFE_CHAVE FROM NFE WHERE NFE_FK_EMPRESA = 8"))) {
            const QString k = l.value(QStringLiteral("NFE_CHAVE")).toString();
            if (l.value(QStringLiteral("NFE_TIPO")).toString() == QLatin1String("C"))
                dir.write(
                    QStringLiteral("ledger/%1/CTe/%2-resCTe.xml").arg(kAutor).arg(++nsu),
                    QStringLiteral("<resCTe xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"1.00\">"
                                   "<chCTe>%1</chCTe></resCTe>")
                        .arg(k)
                        .toUtf8());
            else
                dir.write(QStringLiteral("ledger/%1/%2-resNFe.xml").arg(kAutor).arg(++nsu),
                          notaDeTeste::resumo(k));
        }
    }
    // Background work is waited for while the servers and the folder still exist; the fixture's
    // members are destroyed just after this.
    void TearDown() override { aguardarTarefas(); }

    std::unique_ptr<TfrmGerenciarDFe> abrir(const TPerfilUsuario* perfil = nullptr, bool funcionario = true) {
        AmbienteGerenciar a;
        // The window gets bare pointers to the dialogs and the launcher of the fixture, so it must
        // be destroyed before the fixture; tests keep it in a local variable.
        a.dialogos = &dialogos;
        a.servidor = servidor->config();
        // The clock is read at each call and stands still unless a test moves it, which makes
        // dates exact: 14:00 on 15 March 2024 gives a recorded date of 2024-03-15 14:00:00.
        a.agora = [this] { return relogio; };
        a.componentes.pastaDados = dir.file(QStringLiteral("dados"));
        a.componentes.pastaPrograma = instalacao;
        // The token fixture encrypts the PIN it stores with this same key; change one and the
        // other must follow.
        a.componentes.chaveSenhaCertificado = QStringLiteral("pEr#4731");
        a.componentes.arquivoCA = sefaz->caFile();
        a.componentes.arquivoServicos = arquivoServicos;
        a.lancador = &lancador;
        auto janela = std::make_unique<TfrmGerenciarDFe>(std::move(a));
        TDadosBasico d;
        d.UsuarioLogadoID = QStringLiteral("30");
        d.UsuarioFuncionarioVesk = funcionario ? QStringLiteral("S") : QStringLiteral("N");
        d.EmpresaAtivaID = QStringLiteral("8");
        d.EmpresaAtivaRazao = QStringLiteral("EMPRESA TESTE LTDA");
        d.EmpresaAtivaCNPJ = QStringLiteral("11.222.333/0001-81");
        d.EmpresaAtivaUF = QStringLiteral("PR");
        janela->preparar(d, perfil);
        janela->resize(1280, 720);
        janela->show();
        return janela;
    }
    // Returns after the search's background work is done, so the rows are there to be marked or
    // selected as soon as it returns.
    void listar(TfrmGerenciarDFe& janela, bool nfe) {
        if (nfe) {
            janela.btnNFeClick();
            janela.btnPesquisaNFeClick();
        } else {
            janela.btnCTeClick();
            janela.btnPesquisaCTeClick();
        }
        concluir(&janela);
    }
    // Prepares an operation on these documents and sends it with this justification.
    void enviar(TfrmGerenciarDFe& janela, void (TfrmGerenciarDFe::*operacao)(), bool nfe,
                const QList<int>& ids, const QString& justificativa = {}) {
        // The list is searched again for each send, so marks are put on rows freshly read from the
        // server. The window must be showing its lists, hence the btnCancelarClick between two
        // sends in the tests.
        listar(janela, nfe);
        marcar(janela, nfe ? janela.modeloNFe() : janela.modeloCTe(), ids);
        (janela.*operacao)();
        concluir(&janela);
        // The preparation may be refused, for instance for lack of rows; the last toast then says
        // why. The failure ends this helper only, and the calling test continues.
        ASSERT_TRUE(janela.naManifestacao()) << janela.ultimoToast().texto.toStdString();
        // The text goes in before the click, since the send takes the justification at that
        // moment. The same button serves NF-e and CT-e, despite its name.
        janela.justificativa()->setPlainText(justificativa);
        janela.findChild<QPushButton*>(QStringLiteral("btnEnviarOPNFe"))->click();
        concluir(&janela);
    }
    // Scripts the authority's answers for one key, a line per send: "573\n135" rejects the first
    // event and registers the second. A document without a script is registered, as long as its
    // signature and key are accepted.
    void roteiro(const QString& chave, const QString& linhas) {
        dir.write(QStringLiteral("ledger/") + kAutor + u'/' + chave + QStringLiteral(".evento"),
                  linhas.toUtf8());
    }
    // Read from the database at each call, so tests can name documents by id alone and a key
    // changed by an UPDATE is seen.
    QString chave(int id) const {
        return banco->linha(QStringLiteral("SELECT NFE_CHAVE FROM NFE WHERE NFE_ID = %1").arg(id))
            .value(QStringLiteral("NFE_CHAVE"))
            .toString();
    }
    // The event requests the SEFAZ stand-in received for a key.
    QStringList pedidosDe(const QString& chaveDoc) const {
        // A request counts if the key appears anywhere in its body, so sending a document twice
        // gives two entries; a size of 1 proves it was sent and not repeated. An empty key would
        // match every request.
        QStringList out;
        for (const QJsonObject& r : sefaz->requests()) {
            const QString corpo = r[QStringLiteral("body")].toString();
            if (corpo.contains(chaveDoc))
                out << corpo;
        }
        return out;
    }
    qlonglong contar(const QString& sql) const { return banco->contar(sql); }
    // Whether, of the requests the server received from request `inicio` on, the NF-e list's read
    // came after all the others: the window read the list again once the work that made them ended.
    bool listaNFeLidaPorUltimoDesde(qsizetype inicio) const {
        // Both start at -1, so a log without new requests gives false. For a write, a list read
        // and another write the read sits at the second place and the last write at the third:
        // false as well, until one more list read arrives.
        qsizetype leitura = -1;
        qsizetype outro = -1;
        const QList<QJsonObject> pedidos = servidor->requests();
        for (qsizetype i = inicio; i < pedidos.size(); ++i) {
            const QString caminho = pedidos[i][QStringLiteral("path")].toString();
            // The query travels percent-encoded in the request's path, so the path is decoded
            // before the SQL is searched for.
            if (QUrl::fromPercentEncoding(caminho.toUtf8())
                    .contains(QStringLiteral("WHERE N.NFE_TIPO = 'N'")))
                leitura = i;
            else
                outro = i;
        }
        return leitura > outro;
    }
    // Waits for the NF-e list's read that ends a hand-off begun at request `inicio`: the read comes
    // from a worker that the hand-off's end starts, so the log's last request may not be it yet.
    bool listaNFeRelidaDesde(qsizetype inicio) const {
        // The log is examined afresh at each attempt, so a read followed by a late write does not
        // satisfy it for good.
        return esperarAte([&] { return listaNFeLidaPorUltimoDesde(inicio); });
    }

    // Declared first and therefore destroyed last, after the database connection and the two
    // processes that use files inside it.
    TempDir dir;
    QString instalacao, arquivoServicos, arquivoBanco;
    std::unique_ptr<SefazProcess> sefaz;
    std::unique_ptr<AppServerProcess> servidor;
    std::unique_ptr<Banco> banco;
    DialogosRoteirizados dialogos;
    LancadorSistema lancador;
    QDateTime relogio{QDate(2024, 3, 15), QTime(14, 0, 0)};
    // The authority the SEFAZ stand-in trusts client certificates of; none: the tests' own.
    const CertificateFactory* autoridade = nullptr;
};

// The company's certificate on the test token, reached through the module that can pull it out of
// its reader, its PIN kept as the company's certificate password.
class EnvioEventosNoToken : public EnvioEventos {
protected:
    void SetUp() override {
        QString porQue;
        token = SoftHsmToken::shared(&porQue);
        // Skipping leaves SetUp before the base part has run, so there are no servers and no
        // database then. GoogleTest still calls TearDown, which is why that one checks the token
        // for null.
        if (!token)
            GTEST_SKIP() << "no software token: " << porQue.toStdString();
        autoridade = &token->factory();
        EnvioEventos::SetUp();
        // Turns the company away from the certificate file stored in the database, so that the
        // serial number written next decides which certificate is used.
        banco->executar(
            QStringLiteral("UPDATE CONFIGURACAO SET CONFIG_USA_CERTIF_BD = 'N' WHERE CONFIG_FK_EMP = 8"));
        // The certificate is found by its serial number, and the PIN is stored encrypted with the
        // key that pedido() hands to the components, the way a certificate password is kept.
        banco->executar(
            QStringLiteral("UPDATE EMPRESA SET EMP_CERTIFICADO = '%1', EMP_SENHA_CERTIFICADO = '%2' "
                           "WHERE EMP_ID = 8")
                .arg(token->certificate().serialHex,
                     TQDUtils::Criptografia(QStringLiteral("E"), QString::fromLatin1(SoftHsmToken::pin),
                                            QStringLiteral("pEr#4731"))));
        // The token is shared by the process, so an earlier test may have left it out of its
        // reader.
        token->putBack();
    }
    void TearDown() override {
        // The token goes back first, then the login kept for its certificate is dropped, so a
        // session of this test does not carry over to the next one that uses the shared token.
        if (token) {
            token->putBack();
            Pkcs11Token::logout(SoftHsmToken::removableModule(), token->certificate().serialHex);
        }
        EnvioEventos::TearDown();
    }

    // Builds by hand what the window would pass to the sending code, so a test can run the send
    // without a window and reach the signing hook. Operation and justification are left for the
    // caller to fill in.
    gerenciar::PedidoEnvio pedido(const QList<int>& ids) const {
        gerenciar::PedidoEnvio p;
        for (int id : ids)
            p.documentos << gerenciar::DocumentoEnvio{id, chave(id)};
        p.dados.UsuarioLogadoID = QStringLiteral("30");
        p.dados.EmpresaAtivaID = QStringLiteral("8");
        p.dados.EmpresaAtivaCNPJ = QStringLiteral("11.222.333/0001-81");
        p.dados.EmpresaAtivaUF = QStringLiteral("PR");
        p.origem.servidor = servidor->config();
        p.origem.pastaDados = dir.file(QStringLiteral("dados"));
        p.origem.pastaPrograma = instalacao;
        p.origem.chaveSenhaCertificado = QStringLiteral("pEr#4731");
        p.origem.arquivoCA = sefaz->caFile();
        p.origem.arquivoServicos = arquivoServicos;
        // abrir() sets no module. Here the one that can simulate removal must be named, and
        // TearDown logs out through the same one.
        p.origem.moduloPKCS11 = SoftHsmToken::removableModule();
        p.agora = relogio;
        return p;
    }

    // Borrowed from the shared instance, not owned; it stays null when the test is skipped.
    const SoftHsmToken* token = nullptr;
};

// Eight documents go out in one send, each with its own answer, so the test also shows that a
// rejection or a failure in the middle does not stop the documents after it.
TEST_F(EnvioEventos, NFeAnswersSetEachDocumentsStateAndItsRecordsOnce) {
    struct Caso {
        int id;
        QString roteiro;
        QString estado;
        // The text is looked for anywhere in the message, so a lone line break asks just for a
        // message that has one.
        QString erro; // a text the error row holds; empty: no error row
        bool usuario; // NFE_USUARIO_MANIFESTOU written
        bool evento;  // NFE_EVENTOS written
    };
    // Answers 135, 136 and 128 register the event. A rejection such as 573 or 658 gives state 2
    // and still notes the user, but records no event. 656 and 700 leave the document waiting at 0
    // without an error. "falha" ends in state 2 with neither record, because no answer was taken.
    const Caso casos[] = {
        {801, QStringLiteral("135"), QStringLiteral("3"), {}, true, true},
        {802, QStringLiteral("136"), QStringLiteral("3"), {}, true, true},
        {803, QStringLiteral("128"), QStringLiteral("3"), {}, true, true},
        {804, QStringLiteral("573\n135"), QStringLiteral("2"), QStringLiteral("Duplicidade de Evento"), true,
         false},
        {805, QStringLiteral("656"), QStringLiteral("0"), {}, true, false},
        {806, QStringLiteral("700"), QStringLiteral("0"), {}, true, false},
        {807, QStringLiteral("falha"), QStringLiteral("2"), QStringLiteral("\n"), false, false},
        {808, QStringLiteral("658 Rejeicao: NF-e fora do prazo de manifestacao"), QStringLiteral("2"),
         QStringLiteral("Rejeicao: NF-e fora do prazo de manifestacao"), true, false},
    };
    // The ids follow the table's order, so 807, the failing one, comes after documents that did
    // get an answer; the check on its message further down depends on that.
    QList<int> ids;
    for (const Caso& c : casos) {
        roteiro(chave(c.id), c.roteiro);
        ids << c.id;
    }
    auto janela = abrir();
    enviar(*janela, &TfrmGerenciarDFe::btnConfirmarClick, true, ids);
    EXPECT_EQ(
        janela->ultimoToast().texto,
        QStringLiteral("Processo de envio concluído. Caso tenha registro com erro, visualize clicando 2x no "
                       "registro!"));
    // This colour marks a send that ran to its end, even with rejected documents in it. A set-up
    // that was not ready must show another one.
    EXPECT_EQ(janela->ultimoToast().cor, 0xFF06BE58u);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(estadoDe(*janela, c.id), c.estado);
        if (c.erro.isEmpty())
            EXPECT_TRUE(janela->mensagemErro(c.id).isEmpty()) << janela->mensagemErro(c.id).toStdString();
        else
            EXPECT_TRUE(janela->mensagemErro(c.id).contains(c.erro))
                << janela->mensagemErro(c.id).toStdString();
        // Counts the rows of this operation, user and company, and expects exactly 1 or 0, so a
        // duplicate fails as surely as a missing row.
        EXPECT_EQ(
            contar(QStringLiteral("SELECT COUNT(*) FROM NFE_USUARIO_MANIFESTOU WHERE NFEUSU_FK_NFE = %1 AND "
                                  "NFEUSU_OPERACAO = 'CONFIRMAÇÃO NF-E' AND NFEUSU_FK_USUARIO = 30 AND "
                                  "NFEUSU_FK_EMPRESA = 8")
                       .arg(c.id)),
            c.usuario ? 1 : 0);
        // Type 184 is the confirmation's row in the event table's numbering, not the code in the
        // XML. The justification must be empty, whether stored as null or as an empty string.
        EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_EVENTOS WHERE NFE_EVENTOS_FK_NFE = %1 AND "
                                        "NFE_EVENTOS_FK_TP_EVENTO = 184 AND NFE_EVENTOS_INTEGRADO = 'N' AND "
                                        "COALESCE(NFE_EVENTOS_JUSTIFICATIVA, '') = ''")
                             .arg(c.id)),
                  c.evento ? 1 : 0);
    }
    // The exception path shows this document's answer, not the one before it.
    EXPECT_FALSE(janela->mensagemErro(807).contains(QStringLiteral("Lote de Evento Processado")));
    // Sent again, the rejected document is registered; its records stay one each.
    janela->btnCancelarClick();
    concluir(janela.get());
    // The second line of 804's script, 135, answers this time. The user row written at the
    // rejection must not be doubled, while the event row, absent until now, goes from 0 to 1.
    enviar(*janela, &TfrmGerenciarDFe::btnConfirmarClick, true, {804});
    EXPECT_EQ(estadoDe(*janela, 804), QStringLiteral("3")) << janela->mensagemErro(804).toStdString();
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_USUARIO_MANIFESTOU WHERE NFEUSU_FK_NFE = 804")),
              1);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_EVENTOS WHERE NFE_EVENTOS_FK_NFE = 804")), 1);
    // Runs only when the variable names a folder to save the picture in; a normal run ends above,
    // so nothing the other checks need may be put here.
    if (const QByteArray pasta = qgetenv("TARVELIN_SCREENSHOTS"); !pasta.isEmpty()) {
        janela->btnCancelarClick();
        concluir(janela.get());
        // Registered, rejected and still waiting side by side.
        roteiro(chave(805), QStringLiteral("656\n573"));
        roteiro(chave(806), QStringLiteral("700\n656"));
        enviar(*janela, &TfrmGerenciarDFe::btnConfirmarClick, true, {805, 806, 807});
        janela->grab().save(QDir(QString::fromLocal8Bit(pasta)).filePath(QStringLiteral("envio-nfe.png")));
    }
}

// The window closes while the first document's records are being written: that event, already at
// the authority, is recorded whole, and no later document is sent. The record's read is held by the
// server until the window's end has asked its workers to stop; a work of the window's own releases
// it then, so the event in flight ends after the stop, whatever the machine's pace.
TEST_F(EnvioEventos, ClosingTheWindowMidSendRecordsTheEventInFlightAndSendsNoOther) {
    // Every document would be registered if sent, so missing records for 802 and 803 can only mean
    // that they were not sent.
    for (int id : {801, 802, 803})
        roteiro(chave(id), QStringLiteral("135"));
    // The server picks the read to hold by this piece of SQL. It names note 801, so reads about
    // other notes pass.
    const QString registro = QStringLiteral("NFEUSU_FK_NFE = 801");
    // The hold must be in place before the send starts, or the read could go by before anyone
    // waits for it.
    ASSERT_TRUE(servidor->reter(AppServerProcess::Retida::Leitura, registro));
    auto janela = abrir();
    listar(*janela, true);
    marcar(*janela, janela->modeloNFe(), {801, 802, 803});
    janela->btnConfirmarClick();
    concluir(janela.get());
    ASSERT_TRUE(janela->naManifestacao()) << janela->ultimoToast().texto.toStdString();
    // This work belongs to the window, so closing the window asks it to stop along with the send.
    // It waits in steps of one second until that request comes and only then lets the held read
    // go. The text is captured by value because the work runs on another thread.
    executarEmSegundoPlano(janela.get(), [this, registro](const PedidoDeParada& parada) {
        while (!parada.aguardar(std::chrono::seconds(1))) {
        }
        servidor->liberar(AppServerProcess::Retida::Leitura, registro);
    });
    janela->findChild<QPushButton*>(QStringLiteral("btnEnviarOPNFe"))->click();
    // Once the read is held, event 801 has been answered and its recording has begun. Closing the
    // window earlier could stop the send before the first event and prove nothing.
    ASSERT_TRUE(
        esperarAte([&] { return servidor->retidas(AppServerProcess::Retida::Leitura, registro) == 1; }));
    // The database is examined right after this, so destroying the window must itself wait for the
    // event in flight to be recorded.
    janela.reset();

    EXPECT_EQ(pedidosDe(chave(801)).size(), 1);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_USUARIO_MANIFESTOU WHERE NFEUSU_FK_NFE = 801")),
              1);
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_EVENTOS WHERE NFE_EVENTOS_FK_NFE = 801 AND "
                                    "NFE_EVENTOS_FK_TP_EVENTO = 184")),
              1);
    for (int id : {802, 803}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(pedidosDe(chave(id)).isEmpty());
        EXPECT_EQ(
            contar(QStringLiteral("SELECT COUNT(*) FROM NFE_USUARIO_MANIFESTOU WHERE NFEUSU_FK_NFE = %1")
                       .arg(id)),
            0);
    }
    // Being interrupted by the closing window is not an error to show the user.
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty());
}

// Sends one document by each of the three operations, in the same window, and reads the request
// itself rather than only the resulting state.
TEST_F(EnvioEventos, EachNFeOperationSendsItsSignedEventToTheNationalBody) {
    struct Caso {
        void (TfrmGerenciarDFe::*operacao)();
        int id;
        // The event's code in the XML; the next field is the number of the same event type in the
        // database. For the confirmation they are 210200 and 184.
        const char* tpEvento;
        int tipo;
        QString justificativa;
        // Whether the XML carries the justification. For 812 it is stored in the database but left
        // out of the event, so the two must be checked apart.
        bool xJust;
    };
    const QString texto = QStringLiteral("MERCADORIA NAO RECEBIDA NO PRAZO");
    const Caso casos[] = {
        {&TfrmGerenciarDFe::btnConfirmarClick, 811, "210200", 184, {}, false},
        // Fifteen characters once trimmed: the shortest justification taken.
        {&TfrmGerenciarDFe::btnDesconhecerClick, 812, "210220", 186, QStringLiteral("NAO RECONHECIDA"),
         false},
        {&TfrmGerenciarDFe::btnOperacaoNaoRealizadaClick, 813, "210240", 187, texto, true},
    };
    auto janela = abrir();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tpEvento);
        // The text is typed in lower case with two blanks before it and one after, and must come
        // out trimmed and in capitals: "  nao reconhecida " is stored as "NAO RECONHECIDA". For
        // the confirmation nothing but blanks is typed, and an empty justification is stored.
        enviar(*janela, c.operacao, true, {c.id}, QStringLiteral("  ") + c.justificativa.toLower() + u' ');
        // Registered: the stand-in verified the signature against the company's certificate.
        EXPECT_EQ(estadoDe(*janela, c.id), QStringLiteral("3")) << janela->mensagemErro(c.id).toStdString();
        const QStringList pedidos = pedidosDe(chave(c.id));
        // Stops the test if there is no request, since the next line takes the first element.
        ASSERT_EQ(pedidos.size(), 1);
        const QString& corpo = pedidos.first();
        EXPECT_TRUE(corpo.contains(QStringLiteral("<tpEvento>%1</tpEvento>").arg(QLatin1String(c.tpEvento))));
        // 91 is the national body, which receives NF-e manifestations; the company's state, PR,
        // must not appear here.
        EXPECT_TRUE(corpo.contains(QStringLiteral("<cOrgao>91</cOrgao>")));
        EXPECT_TRUE(corpo.contains(QStringLiteral("<CNPJ>11222333000181</CNPJ>")));
        // Three minutes before the fixture's clock: 14:00:00 becomes 13:57:00.
        EXPECT_TRUE(corpo.contains(QStringLiteral("<dhEvento>2024-03-15T13:57:00")));
        EXPECT_TRUE(corpo.contains(QStringLiteral("<Signature")));
        // Compares with the expected flag, so an xJust that should not be there fails too.
        EXPECT_EQ(corpo.contains(QStringLiteral("<xJust>")), c.xJust);
        if (c.xJust) {
            EXPECT_TRUE(corpo.contains(QStringLiteral("<xJust>") + texto + QStringLiteral("</xJust>")));
        }
        EXPECT_EQ(
            banco
                ->linha(QStringLiteral("SELECT COALESCE(NFE_EVENTOS_JUSTIFICATIVA, '') AS J FROM NFE_EVENTOS "
                                       "WHERE NFE_EVENTOS_FK_NFE = %1 AND NFE_EVENTOS_FK_TP_EVENTO = %2")
                            .arg(c.id)
                            .arg(c.tipo))
                .value(QStringLiteral("J"))
                .toString(),
            c.justificativa);
        // Leaves the manifestation screen, because the next round begins again from the list.
        janela->btnCancelarClick();
        concluir(janela.get());
    }
}

// The token pulled out of its reader after the first document's event was signed, for the NF-e
// manifestation and the CT-e disagreement, or left listed in its slot with its key handles gone (a
// card pulled and put back): that document is registered, the others fail with the message that the
// token was removed and are never sent. Put back as a real card comes back after a reset, the
// sessions and key handles of the first send staying invalid, the next send of the same program
// opens the token afresh and sends each document left once.
TEST_F(EnvioEventosNoToken, TokenPulledOutMidSendFailsTheRestUnsent) {
    // Each case runs the sending code directly, with documents no other case uses, so the number
    // of requests per key belongs to that case alone.
    struct Caso {
        const char* nome;
        gerenciar::TOperacao operacao;
        QList<int> ids;
        bool cte;
        // True: the token stays listed but its key handles are lost. False: it disappears from its
        // slot. Both must end in the same message.
        bool listado;
        bool reiniciado; // put back after a reset and the rest sent again
    };
    const Caso casos[] = {
        {"confirmação da NF-e", gerenciar::TOperacao::opConfirmacao, {811, 812, 813}, false, false, false},
        {"desacordo do CT-e", gerenciar::TOperacao::opDesacordo, {901, 902, 903}, true, false, false},
        {"confirmação da NF-e, token still listed",
         gerenciar::TOperacao::opConfirmacao,
         {801, 802, 803},
         false,
         true,
         false},
        {"confirmação da NF-e, token still listed, put back after a reset",
         gerenciar::TOperacao::opConfirmacao,
         {804, 805, 806},
         false,
         true,
         true},
    };
    // The whole message is compared, with the certificate's serial number in it, not just a part
    // of it.
    const QString removido =
        QStringLiteral("Token ou cartão removido: o certificado %1 não está mais acessível. "
                       "O evento não foi enviado.")
            .arg(token->certificate().serialHex);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        gerenciar::PedidoEnvio p = pedido(c.ids);
        p.operacao = c.operacao;
        p.justificativa = QStringLiteral("SERVICO PRESTADO COM AVARIA NA CARGA");
        gerenciar::TEnvioManifestacao envio(std::move(p));
        int assinaturas = 0;
        (c.cte ? envio.CTe.SSL() : envio.NFe.SSL()).AntesDeAssinar = [&](const QString& xml) {
            // The hook runs before each signature. At the second call the first document has been
            // signed, sent and answered, and the second is about to be signed, so the token goes
            // away exactly between the two. The XML itself is returned unchanged.
            if (++assinaturas == 2) {
                if (c.listado)
                    token->loseHandles(0x82);
                else
                    token->pullOut(0x32);
            }
            return xml;
        };
        // Runs in the test's own thread, so the results and the counter can be read as soon as it
        // returns.
        const gerenciar::ResultadoEnvio r = envio.executar();
        ASSERT_EQ(r.configuracao, ConfiguracaoComponentes::Pronto);
        EXPECT_EQ(r.estados.value(c.ids[0]), QStringLiteral("3")) << r.erros.value(c.ids[0]).toStdString();
        EXPECT_EQ(pedidosDe(chave(c.ids[0])).size(), 1);
        // Two and not three: after the failed signature the third document is given up without
        // another attempt to sign it.
        EXPECT_EQ(assinaturas, 2);
        // The documents after the first. Both carry the removal message, though the third one did
        // not come to the signature.
        for (int id : c.ids.mid(1)) {
            SCOPED_TRACE(id);
            EXPECT_EQ(r.estados.value(id), QStringLiteral("2"));
            EXPECT_EQ(r.erros.value(id).toStdString(), removido.toStdString());
            EXPECT_TRUE(pedidosDe(chave(id)).isEmpty());
        }
        if (c.reiniciado) {
            token->putBackAfterReset();
            // Asks again just for the documents left, through a new sending object and without the
            // hook, so nothing disturbs the token this time.
            gerenciar::PedidoEnvio resto = pedido(c.ids.mid(1));
            resto.operacao = c.operacao;
            gerenciar::TEnvioManifestacao denovo(std::move(resto));
            const gerenciar::ResultadoEnvio r2 = denovo.executar();
            ASSERT_EQ(r2.configuracao, ConfiguracaoComponentes::Pronto);
            // Counts over both sends together: the first document keeps its single request from
            // before, and the other two gain theirs now.
            for (int id : c.ids) {
                SCOPED_TRACE(id);
                EXPECT_EQ(pedidosDe(chave(id)).size(), 1);
            }
            for (int id : c.ids.mid(1))
                EXPECT_EQ(r2.estados.value(id), QStringLiteral("3")) << r2.erros.value(id).toStdString();
        }
        // The next case needs the token present for its first document; without a reset in this
        // case, it is put back here.
        token->putBack();
    }
}

// Four CT-e in one send: one registered, two answered as repeats, with and without the earlier
// registration date, and one whose key names no state.
TEST_F(EnvioEventos, DesacordoGoesToTheKeysStateAndKeepsTheRegistrationDateOfARepeat) {
    roteiro(chave(901), QStringLiteral("135"));
    roteiro(chave(902),
            QStringLiteral("631 Rejeicao: Duplicidade de evento [dhRegEvento:2023-08-01T10:15:00-03:00]"));
    roteiro(chave(903), QStringLiteral("631 Rejeicao: Duplicidade de evento"));
    const QString justificativa = QStringLiteral("SERVICO PRESTADO COM AVARIA NA CARGA");
    auto janela = abrir();
    // 905 goes last without a script, since it must fail before a request is made.
    enviar(*janela, &TfrmGerenciarDFe::btnDesacordoClick, false, {901, 902, 903, 905}, justificativa);
    EXPECT_EQ(janela->ultimoToast().cor, 0xFF06BE58u);

    EXPECT_EQ(estadoDe(*janela, 901), QStringLiteral("3")) << janela->mensagemErro(901).toStdString();
    const QStringList pedidos = pedidosDe(chave(901));
    ASSERT_EQ(pedidos.size(), 1);
    // The state of the key's first two digits: the SOAP header and the receiving body.
    EXPECT_TRUE(pedidos.first().contains(QStringLiteral("<cUF>35</cUF>"))) << pedidos.first().toStdString();
    EXPECT_TRUE(pedidos.first().contains(QStringLiteral("<cOrgao>35</cOrgao>")));
    // The disagreement's layout carries the justification as its observation.
    EXPECT_TRUE(
        pedidos.first().contains(QStringLiteral("<xObs>") + justificativa + QStringLiteral("</xObs>")));

    struct Registro {
        int id;
        QString estado;
        QString erroTermina; // how the error row ends; empty: none
        QString data;        // NFE_EVENTOS_DATA_HORA
    };
    // For a repeat that tells its date, that date is recorded with the time set to zero:
    // 2023-08-01T10:15 becomes 2023-08-01 00:00:00. Without one, the fixture's clock is used, and
    // the error message says so. Both stay in state 2, yet their event is recorded.
    const Registro registros[] = {
        {901, QStringLiteral("3"), {}, QStringLiteral("2024-03-15 14:00:00")},
        {902, QStringLiteral("2"), QStringLiteral(" - TABELA DE EVENTOS ATUALIZADA. "),
         QStringLiteral("2023-08-01 00:00:00")},
        {903, QStringLiteral("2"), QStringLiteral("com a data atual."),
         QStringLiteral("2024-03-15 14:00:00")},
    };
    for (const Registro& r : registros) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(estadoDe(*janela, r.id), r.estado);
        // This line proves that 901 has no error, because the endsWith below is true for an empty
        // text.
        EXPECT_EQ(janela->mensagemErro(r.id).isEmpty(), r.erroTermina.isEmpty());
        EXPECT_TRUE(janela->mensagemErro(r.id).endsWith(r.erroTermina))
            << janela->mensagemErro(r.id).toStdString();
        // The inner count covers the note's events of any type, so N = 1 also shows that no event
        // of another type was added.
        const QVariantMap ev = banco->linha(
            QStringLiteral(
                "SELECT NFE_EVENTOS_DATA_HORA AS D, NFE_EVENTOS_JUSTIFICATIVA AS J, NFE_FK_USUARIO AS U, "
                "(SELECT COUNT(*) FROM NFE_EVENTOS X WHERE X.NFE_EVENTOS_FK_NFE = %1) AS N FROM "
                "NFE_EVENTOS WHERE NFE_EVENTOS_FK_NFE = %1 AND NFE_EVENTOS_FK_TP_EVENTO = 210")
                .arg(r.id));
        // Compares 16 characters, down to the minute ("2023-08-01 00:00"), so the way seconds are
        // stored does not matter.
        EXPECT_TRUE(ev.value(QStringLiteral("D")).toString().startsWith(r.data.left(16)))
            << ev.value(QStringLiteral("D")).toString().toStdString();
        EXPECT_EQ(ev.value(QStringLiteral("J")).toString(), justificativa);
        EXPECT_EQ(ev.value(QStringLiteral("U")).toLongLong(), 30);
        EXPECT_EQ(ev.value(QStringLiteral("N")).toLongLong(), 1);
    }
    EXPECT_TRUE(janela->mensagemErro(902).contains(QStringLiteral("dhRegEvento:2023-08-01")));
    // A key whose first digits name no state: an error row and nothing sent.
    EXPECT_EQ(estadoDe(*janela, 905), QStringLiteral("2"));
    EXPECT_FALSE(janela->mensagemErro(905).isEmpty());
    EXPECT_TRUE(pedidosDe(chave(905)).isEmpty());
    // Unlike the two repeats, this failure leaves no event row, as the authority was not asked.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_EVENTOS WHERE NFE_EVENTOS_FK_NFE = 905")), 0);
}

// Breaks one thing at a time and sends the same note each time. The window must show that case's
// warning, leave the note waiting and be ready for another try.
TEST_F(EnvioEventos, SetUpThatIsNotReadyTouchesNoDocument) {
    const QString schemas = instalacao + QStringLiteral("/Schemas");
    struct Caso {
        // An empty repair leaves the damage in place for the cases after it.
        QString quebra, conserta; // SQL run on the server's database before and after
        bool semSchemas;
        QString aviso;
    };
    // The order of the cases matters. The unreadable certificate of the third is not repaired, so
    // the fourth also shows that a missing password is reported before the file is opened, and the
    // last turns away from the stored certificate altogether. Moving a case may change which
    // warning comes first.
    const Caso casos[] = {
        {QStringLiteral("UPDATE EMPRESA SET EMP_CERTIFICADO = NULL WHERE EMP_ID = 8"),
         QStringLiteral("UPDATE EMPRESA SET EMP_CERTIFICADO = '0A1B2C' WHERE EMP_ID = 8"), false,
         QStringLiteral("NÃO EXISTE CONFIGURAÇÃO DEFINIDA PARA EMPRESA NO SISTEMA! ")},
        {{}, {}, true, QStringLiteral("PASTA SCHEMA NÃO ENCONTRADA! ")},
        {QStringLiteral("UPDATE EMPRESA SET EMP_ARQ_CERTIFICADO = X'2A2A' WHERE EMP_ID = 8"),
         {},
         false,
         QStringLiteral("ERRO DESCONHECIDO AO USAR O CERTIFICADO GRAVADO NO BANCO DE DADOS! ")},
        {QStringLiteral("UPDATE EMPRESA SET EMP_SENHA_CERTIFICADO = NULL WHERE EMP_ID = 8"),
         {},
         false,
         QStringLiteral("SENHA DO CERTIFICADO NÃO DEFINIDA, NO CADASTRO DA EMPRESA! ")},
        // The component itself refuses the libraries: its own message, and the send ends all the same.
        {QStringLiteral("UPDATE CONFIGURACAO SET CONFIG_USA_CERTIF_BD = 'N', CONFIG_USAR_CAPICOM = 'S' WHERE "
                        "CONFIG_FK_EMP = 8"),
         {},
         false,
         QStringLiteral("Suporte a libCapicom foi desativado por compilação (TARVELIN_DFE_SEM_CAPICOM)")},
    };
    auto janela = abrir();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.aviso.toStdString());
        if (!c.quebra.isEmpty())
            banco->executar(c.quebra);
        if (c.semSchemas) {
            ASSERT_TRUE(QDir().rename(schemas, schemas + QStringLiteral(".fora")));
        }
        // enviar() expects the preparation to succeed although the set-up is already broken: the
        // set-up is examined when sending, not when the documents are prepared.
        enviar(*janela, &TfrmGerenciarDFe::btnConfirmarClick, true, {841});
        EXPECT_EQ(janela->ultimoToast().texto, c.aviso);
        EXPECT_NE(janela->ultimoToast().cor, 0xFF06BE58u);
        // The note is neither failed nor registered, so it can be sent again once the set-up is
        // mended.
        EXPECT_EQ(estadoDe(*janela, 841), QStringLiteral("0"));
        EXPECT_TRUE(janela->mensagemErro(841).isEmpty());
        // The window must not stay covered by the loading overlay, and the list of documents must
        // be visible again, after a send that stopped early.
        EXPECT_TRUE(janela->findChildren<TLoadingOverlay*>().isEmpty());
        EXPECT_FALSE(janela->gradeManifesto()->isHidden());
        janela->btnCancelarClick();
        concluir(janela.get());
        if (!c.conserta.isEmpty())
            banco->executar(c.conserta);
        if (c.semSchemas) {
            ASSERT_TRUE(QDir().rename(schemas + QStringLiteral(".fora"), schemas));
        }
    }
    // Checked once at the end, over all the cases: not one of them reached the authority or noted
    // a user.
    EXPECT_TRUE(pedidosDe(chave(841)).isEmpty());
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_USUARIO_MANIFESTOU")), 0);
}

TEST_F(EnvioEventos, ManifestingIsHiddenFromUsersWithoutTheRight) {
    const TPerfilUsuario semDireito(servidor->config(), QStringLiteral("8"), QStringLiteral("81"));
    const TPerfilUsuario comDireito(servidor->config(), QStringLiteral("8"), QStringLiteral("82"));
    // Makes sure the seeded profiles are what the cases assume; if the first had the right to
    // edit, the hidden buttons would prove nothing.
    ASSERT_TRUE(semDireito.GerenciarDFeAcessar && !semDireito.GerenciarDFeEditar);
    ASSERT_TRUE(comDireito.GerenciarDFeEditar);
    // The third case is the first profile again, now for a staff user: the staff flag shows the
    // buttons although the profile lacks the right.
    const struct {
        const TPerfilUsuario* perfil;
        bool funcionario;
        bool visivel;
    } casos[] = {{&semDireito, false, false}, {&comDireito, false, true}, {&semDireito, true, true}};
    for (const auto& c : casos) {
        auto janela = abrir(c.perfil, c.funcionario);
        // isHidden() tells whether the button itself was hidden. isVisible() would also be false
        // for a button on a page that is not showing at the moment.
        EXPECT_EQ(!janela->findChild<QPushButton*>(QStringLiteral("btnManifestar"))->isHidden(), c.visivel);
        EXPECT_EQ(!janela->findChild<QPushButton*>(QStringLiteral("btnManifestarCTe"))->isHidden(),
                  c.visivel);
        if (c.visivel)
            continue;
        // Reached anyway, a handler does nothing.
        listar(*janela, true);
        marcar(*janela, janela->modeloNFe(), {841});
        janela->btnConfirmarClick();
        concluir(janela.get());
        EXPECT_FALSE(janela->naManifestacao());
    }
}

TEST_F(EnvioEventos, EventTabListsNewestFirstAndReturnsWhereItCameFrom) {
    auto janela = abrir();
    listar(*janela, true);
    // Note 821 has three seeded events; the tab shows those of the list's current row.
    posicionar(*janela, janela->gradeNFe(), janela->modeloNFe(), 821);
    janela->findChild<QPushButton*>(QStringLiteral("btnEventos"))->click();
    concluir(janela.get());
    ASSERT_TRUE(janela->naAbaEventos());
    QAbstractItemModel* m = janela->abaEventos()->grade()->model();
    // The loop below reads three rows without checking, so a different count ends the test here.
    ASSERT_EQ(m->rowCount(), 3);
    QStringList linhas;
    // Joins the event's code with its date. The date is taken from the edit role as a date-time
    // and formatted here, so the check does not depend on how the grid displays it.
    for (int r = 0; r < 3; ++r)
        linhas << m->index(r, 0).data().toString() + u' ' +
                      m->index(r, 2)
                          .data(Qt::EditRole)
                          .toDateTime()
                          .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("210200 2024-03-12 16:30"),
                                   QStringLiteral("210220 2024-03-08 11:15"),
                                   QStringLiteral("210210 2024-03-05 09:00")}));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Descrição"));
    if (const QByteArray pasta = qgetenv("TARVELIN_SCREENSHOTS"); !pasta.isEmpty())
        janela->grab().save(QDir(QString::fromLocal8Bit(pasta)).filePath(QStringLiteral("eventos.png")));
    // From the NF-e list the left menu and "Sair" wait for "Voltar".
    EXPECT_FALSE(janela->findChild<QPushButton*>(QStringLiteral("btnSair"))->isEnabled());
    janela->abaEventos()->btnVoltarEventosNFe()->click();
    EXPECT_TRUE(janela->naListaNFe());
    EXPECT_TRUE(janela->findChild<QPushButton*>(QStringLiteral("btnSair"))->isEnabled());

    // A note without events: the toast, and the menu stays usable.
    posicionar(*janela, janela->gradeNFe(), janela->modeloNFe(), 822);
    // Calls the handler directly this time; it must report the lack of events and stay on the
    // list.
    janela->btnEventosClick();
    concluir(janela.get());
    EXPECT_EQ(janela->ultimoToast().texto, QStringLiteral("Não há eventos para NF-e selecionada! "));
    EXPECT_TRUE(janela->naListaNFe());
    EXPECT_TRUE(janela->findChild<QPushButton*>(QStringLiteral("btnNFe"))->isEnabled());

    // From the CT-e list, "Voltar" returns there.
    listar(*janela, false);
    posicionar(*janela, janela->gradeCTe(), janela->modeloCTe(), 910);
    janela->findChild<QPushButton*>(QStringLiteral("btnEventoCTe"))->click();
    concluir(janela.get());
    ASSERT_TRUE(janela->naAbaEventos());
    EXPECT_TRUE(janela->viewEventosCTe());
    EXPECT_EQ(janela->abaEventos()->grade()->model()->rowCount(), 1);
    // The same way back serves both lists, so the window has to remember which one opened the tab:
    // neither the NF-e list nor the tab may be showing now.
    janela->btnVoltarEventosNFeClick();
    EXPECT_FALSE(janela->naListaNFe());
    EXPECT_FALSE(janela->naAbaEventos());
}

// The stub is steered by environment variables, which the started program inherits from this
// process. They must be set before the hand-off begins.
class EntregaAoZededa : public EnvioEventos {
protected:
    void TearDown() override {
        // Holds every ZEDEDA_STUB_ variable the tests set; a new one must be added here too, or it
        // would leak into later tests of the same process.
        for (const char* v :
             {"ZEDEDA_STUB_SAIDA", "ZEDEDA_STUB_AGUARDAR", "ZEDEDA_STUB_EVENTO", "ZEDEDA_STUB_CODIGO",
              "ZEDEDA_STUB_HOST", "ZEDEDA_STUB_PORTA", "ZEDEDA_STUB_USUARIO", "ZEDEDA_STUB_SENHA",
              "ZEDEDA_STUB_CA", "ZEDEDA_STUB_DATA"})
            qunsetenv(v);
        EnvioEventos::TearDown();
    }
    // Goes through the grid's own menu action, which acts on the current row, so the row is chosen
    // first. It does not wait for the program to end: tests that need that call concluir() or wait
    // themselves.
    void consultarPortal(TfrmGerenciarDFe& janela, int id) {
        posicionar(janela, janela.gradeNFe(), janela.modeloNFe(), id);
        janela.gradeNFe()->findChild<QAction*>(QStringLiteral("acConsultaEventos"))->trigger();
    }
};

TEST_F(EntregaAoZededa, StartsZededaWithItsArgumentsAndReadsTheListAgain) {
    const QString saida = dir.file(QStringLiteral("zededa.txt"));
    const QString siga = dir.file(QStringLiteral("siga"));
    const TRestServerConfig cfg = servidor->config();
    qputenv("ZEDEDA_STUB_SAIDA", saida.toUtf8());
    // The stub goes on running until this file exists, which gives the test time to look at the
    // window while the program is active.
    qputenv("ZEDEDA_STUB_AGUARDAR", siga.toUtf8());
    // An exit code other than zero must not keep the window from coming back and reading its list
    // again.
    qputenv("ZEDEDA_STUB_CODIGO", "7");
    // Makes the stub record an event of its own, type 185, which the event tab later shows as
    // 210210. For that it needs the server's address and login, passed in the variables below.
    qputenv("ZEDEDA_STUB_EVENTO", "185");
    qputenv("ZEDEDA_STUB_DATA", "2024-03-14T09:30:00");
    qputenv("ZEDEDA_STUB_HOST", cfg.host.toUtf8());
    qputenv("ZEDEDA_STUB_PORTA", QByteArray::number(cfg.port));
    qputenv("ZEDEDA_STUB_USUARIO", cfg.user.toUtf8());
    qputenv("ZEDEDA_STUB_SENHA", cfg.password.toUtf8());
    qputenv("ZEDEDA_STUB_CA", cfg.caFile.toUtf8());

    auto janela = abrir();
    listar(*janela, true);
    // The place in the request log where the hand-off begins; requests before it belong to the
    // first search.
    const qsizetype leituras = servidor->requests().size();
    consultarPortal(*janela, 831);
    // While Zededa runs the window takes no input, yet the UI thread is free.
    ASSERT_TRUE(esperarAte([&] { return QFile::exists(saida); }));
    // The stub has written its file and is waiting, so the window is looked at while the program
    // surely runs.
    EXPECT_FALSE(janela->isEnabled());
    EXPECT_FALSE(janela->isHidden());
    // The arguments in their order: key, company, note id and user, then the folder the program
    // ran in. The canonical path is used because the temporary folder may lie behind a symbolic
    // link.
    EXPECT_EQ(QString::fromUtf8(TempDir::read(saida)),
              chave(831) + QStringLiteral("\n8\n831\n30\npasta=") + QDir(instalacao).canonicalPath() + u'\n');
    // Creating the empty file lets the stub go; the temporary object closes it at the end of the
    // statement.
    QFile(siga).open(QIODevice::WriteOnly);
    concluir(janela.get());
    EXPECT_TRUE(janela->isEnabled());
    // The list was read again after Zededa ended, and shows what it recorded.
    EXPECT_TRUE(listaNFeRelidaDesde(leituras));
    // At least two requests, as the list's read is not the only one: the pending row is handled
    // through the server too.
    EXPECT_GT(servidor->requests().size(), leituras + 1);
    posicionar(*janela, janela->gradeNFe(), janela->modeloNFe(), 831);
    janela->btnEventosClick();
    concluir(janela.get());
    ASSERT_TRUE(janela->naAbaEventos());
    EXPECT_EQ(janela->abaEventos()->grade()->model()->index(0, 0).data().toString(),
              QStringLiteral("210210"));
    janela->btnVoltarEventosNFeClick();

    // A second hand-off keeps the one pending row and starts Zededa all the same.
    qunsetenv("ZEDEDA_STUB_AGUARDAR");
    // This time the stub neither waits nor records, so it ends by itself and adds no event.
    qunsetenv("ZEDEDA_STUB_EVENTO");
    // Removed so that finding it again proves a second start, not the first one's output.
    QFile::remove(saida);
    consultarPortal(*janela, 831);
    concluir(janela.get());
    EXPECT_TRUE(QFile::exists(saida));
    // The aggregates bring the count and the row's values in one query; with a count of 1 each MAX
    // is simply that row's value.
    const QVariantMap pendente =
        banco->linha(QStringLiteral("SELECT COUNT(*) AS N, MAX(NFEDUP_CHAVE) AS C, MAX(NFEDUP_FK_EMPRESA) AS "
                                    "E FROM NFE_DUPLICIDADE_EVENTO "
                                    "WHERE NFEDUP_FK_NFE = 831"));
    EXPECT_EQ(pendente.value(QStringLiteral("N")).toLongLong(), 1);
    EXPECT_EQ(pendente.value(QStringLiteral("C")).toString(), chave(831));
    EXPECT_EQ(pendente.value(QStringLiteral("E")).toLongLong(), 8);
}

// A pending row the server refuses does not stop the hand-off; the log says which note's row is
// missing and why.
TEST(PendenciaDoZededa, ARefusedRowIsLoggedAndTheHandOffGoesOn) {
    AppServerProcess servidor({QStringLiteral("--seed"), QStringLiteral(TARVELIN_SEED_GERENCIAR),
                               QStringLiteral("--refuse-table"), QStringLiteral("NFE_DUPLICIDADE_EVENTO")});
    // The log is kept in memory and passed along with the server's configuration; the test holds
    // its own share to read it afterwards.
    const auto registro = std::make_shared<RegistroMemoria>();
    EXPECT_NO_THROW(EntregaZededa::registrarPendencia(
        servidor.config(registro), 831, QStringLiteral("35240330000000000831550010000008311000008310"),
        QStringLiteral("8"), QDateTime(QDate(2024, 3, 14), QTime(9, 0))));
    EXPECT_TRUE(registro->tudo().contains(QStringLiteral("Pendência da nota 831 não registrada: ")))
        << registro->tudo().toStdString();
}

TEST_F(EntregaAoZededa, MissingProgramIsSilentAndBadKeysStartNothing) {
    const QString saida = dir.file(QStringLiteral("zededa.txt"));
    qputenv("ZEDEDA_STUB_SAIDA", saida.toUtf8());
    auto janela = abrir();
    listar(*janela, true);

    // A key that could walk out of a folder or carry more arguments is refused before anything.
    for (const QString& ruim :
         {QStringLiteral("../x"), QStringLiteral("3524033000000000083155001000000831100000831 x"),
          QString(44, u'a')}) {
        // The three keys fail in different ways: a path, a blank with text after it, and 44
        // letters, which have a key's length and would pass a check of length alone.
        SCOPED_TRACE(ruim.toStdString());
        banco->executar(QStringLiteral("UPDATE NFE SET NFE_CHAVE = '%1' WHERE NFE_ID = 822").arg(ruim));
        // The window still holds the old key from its last search, so the altered row must be read
        // before it can be handed off.
        listar(*janela, true);
        const qsizetype antes = servidor->requests().size();
        consultarPortal(*janela, 822);
        concluir(janela.get());
        EXPECT_EQ(janela->ultimoToast().texto, QStringLiteral("Chave de acesso inválida."));
        // No request at all: the key is refused before the pending row is written, and the list is
        // not read again.
        EXPECT_EQ(servidor->requests().size(), antes);
        EXPECT_TRUE(janela->isEnabled());
    }
    EXPECT_FALSE(QFile::exists(saida));
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_DUPLICIDADE_EVENTO")), 0);

    // No program in the installation folder: nothing shown, the list read again.
    ASSERT_TRUE(QFile::remove(instalacao + QStringLiteral("/Zededa")));
    // Remembers the last toast, the one about the invalid key; finding the same text afterwards
    // shows that no other message replaced it.
    const QString toast = janela->ultimoToast().texto;
    const qsizetype antes = servidor->requests().size();
    consultarPortal(*janela, 831);
    concluir(janela.get());
    EXPECT_TRUE(janela->isEnabled());
    EXPECT_EQ(janela->ultimoToast().texto, toast);
    EXPECT_TRUE(listaNFeRelidaDesde(antes));
    EXPECT_GT(servidor->requests().size(), antes + 1);
    // The pending row is there although no program could be started, so the note is not forgotten
    // by a hand-off that failed.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_DUPLICIDADE_EVENTO WHERE NFEDUP_FK_NFE = 831")),
              1);
}

// The real Zededa, on a portal that never finishes its answer: it ends on its own after its time
// limit, with exit code 1 and nothing recorded, and the window comes back and reads the list again.
TEST_F(EntregaAoZededa, ZededaEndingOnItsTimeLimitGivesTheWindowBack) {
    // The browser trusts the portal stand-in's CA through a certificate database in a HOME of its own;
    // as root its sandbox cannot run.
    struct Ambiente {
        // Taken when the object is made, before HOME is changed below. The destructor puts it back
        // on every way out of the test, including a failed ASSERT.
        QByteArray home = qgetenv("HOME");
        ~Ambiente() {
            qputenv("HOME", home);
            qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
            qunsetenv("TARVELIN_INSTALACAO");
        }
    } ambiente;
    const CertificateFactory ca(QStringLiteral("AC PORTAL TESTE"));
    ASSERT_FALSE(confiarNoNavegador(ca, dir.file(QStringLiteral("home"))).isEmpty()) << "certutil failed";
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const PortalProcess portal(ca, QStringLiteral(TARVELIN_PORTAL_RESULTADO),
                               {QStringLiteral("--hostil"), QStringLiteral("carga-sem-fim")});

    // Replaces the stub with a link to the real program. The stub has to go first, as a link is
    // not created over an existing file.
    ASSERT_TRUE(QFile::remove(instalacao + QStringLiteral("/Zededa")));
    ASSERT_TRUE(QFile::link(QStringLiteral(TARVELIN_ZEDEDA_BIN), instalacao + QStringLiteral("/Zededa")));
    const QString dadosZededa = dir.file(QStringLiteral("zededa"));
    InstallationSettings ini(dir.file(QStringLiteral("zededa.ini")));
    const TRestServerConfig cfg = servidor->config();
    ini.setValue(InstallationSettings::Key::AppServerHost, cfg.host);
    ini.setValue(InstallationSettings::Key::AppServerPort, QString::number(cfg.port));
    ini.setValue(InstallationSettings::Key::AppServerUser, cfg.user);
    ini.setValue(InstallationSettings::Key::AppServerPassword, cfg.password);
    ini.setValue(InstallationSettings::Key::CaFile, cfg.caFile);
    ini.setValue(InstallationSettings::Key::PortalAddress, portal.endereco());
    ini.setValue(InstallationSettings::Key::PortalMakerPage, portal.endereco() + u'/');
    // One second keeps the test short; the log message expected below repeats this number.
    ini.setValue(InstallationSettings::Key::PortalTimeoutSeconds, QStringLiteral("1"));
    ini.setValue(InstallationSettings::Key::DataRoot, dadosZededa);
    // Tells the started program where its settings are; it is inherited through the environment,
    // so it must be set before the hand-off.
    qputenv("TARVELIN_INSTALACAO", ini.path().toLocal8Bit());
    // The company consults in production, so Zededa goes to the portal.
    banco->executar(QStringLiteral("UPDATE CONFIGURACAO SET CONFIG_AMBIENTE_WEBSERVICE = 'P' WHERE "
                                   "CONFIG_FK_EMP = 8"));

    auto janela = abrir();
    listar(*janela, true);
    const QString toast = janela->ultimoToast().texto;
    // The note may already have events from the seeds, so the count before is kept and compared
    // instead of expecting zero.
    const qlonglong eventos =
        contar(QStringLiteral("SELECT COUNT(*) FROM NFE_EVENTOS WHERE NFE_EVENTOS_FK_NFE = 831"));
    const qsizetype antes = servidor->requests().size();
    consultarPortal(*janela, 831);
    EXPECT_FALSE(janela->isEnabled());
    // Allows up to 60 seconds, since the real program has to start its browser before its own
    // limit of one second ends it.
    ASSERT_TRUE(esperarAte([&] { return tarefasEmAndamentoDe(janela.get()) == 0; }, 60000));
    // Lets pending events be handled before the window's state is checked, as the end of the work
    // reaches the window through the event loop.
    QCoreApplication::processEvents();
    EXPECT_TRUE(janela->isEnabled());
    EXPECT_TRUE(listaNFeRelidaDesde(antes));
    concluir(janela.get());
    // Running into the time limit is not announced to the user; the reason is in the program's
    // log.
    EXPECT_EQ(janela->ultimoToast().texto, toast);
    QFile log(dadosZededa + QStringLiteral("/Zededa.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString registrado = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(registrado.contains(QStringLiteral("não terminou em 1 segundos")))
        << registrado.toStdString();
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_EVENTOS WHERE NFE_EVENTOS_FK_NFE = 831")),
              eventos);
    // The pending row stays for the next hand-off.
    EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM NFE_DUPLICIDADE_EVENTO WHERE NFEDUP_FK_NFE = 831")),
              1);
}

} // namespace
