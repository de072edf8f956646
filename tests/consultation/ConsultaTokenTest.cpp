// The consultation run with the company's certificate on a token (A3): the token pulled out of its
// reader during a run, and a PIN the token refused.

#include "ConsultaFixture.h"

#include "ComponenteFiscalDeTeste.h"
#include "Pkcs11Token.h"
#include "Rest.Entity.Tarvelin.h"
#include "SefazProcess.h"
#include "SoftHsmToken.h"
#include "TFDMemTable.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace {

// Company 1 with its certificate on the test token and the token's PIN as its certificate
// password, the SEFAZ stand-in serving the ledger given, and whole runs of the consultation.
class ConsultaComToken : public ::testing::Test {
protected:
    void SetUp() override {
        QString porQue;
        token = SoftHsmToken::shared(&porQue);
        if (!token)
            GTEST_SKIP() << "no software token: " << porQue.toStdString();
        token->putBack();
        // A fresh run of the program: nobody entered the PIN yet.
        logout();
    }
    void TearDown() override {
        if (!token)
            return;
        token->putBack();
        logout();
    }
    // Through each module that may have entered the PIN.
    void logout() const {
        for (const QString& modulo : {token->module(), SoftHsmToken::removableModule()})
            Pkcs11Token::logout(modulo, token->certificate().serialHex);
    }

    void iniciar(const QList<std::pair<QString, QByteArray>>& documentos, const QString& pin,
                 const QString& maisSql = {}) {
        const QString ledger = dir.file(QStringLiteral("ledger/11222333000181"));
        QDir().mkpath(ledger);
        for (const auto& [nome, conteudo] : documentos)
            dir.write(QStringLiteral("ledger/11222333000181/") + nome, conteudo);
        sefaz = std::make_unique<SefazProcess>(
            token->factory(), QStringList{QStringLiteral("--ledger"), dir.file(QStringLiteral("ledger")),
                                          QStringLiteral("--no-656")});
        EmpresaDaConsulta e;
        e.serie = token->certificate().serialHex;
        e.senhaPfx = pin;
        servidor = servidorCom(dir, {e}, {}, maisSql);
        servicos = dir.write(QStringLiteral("servicos.ini"),
                             tabelaDeServicos({distribuicaoNFe(sefaz->url(QString())),
                                               recepcaoEventoNFe(sefaz->url(QString())),
                                               situacaoNFeSP(sefaz->url(QString()))}));
    }

    // A consultation of company 1 with the run's own passes, reaching the token through `modulo`.
    std::unique_ptr<ConsultaDeTeste> consulta(const QString& modulo,
                                              IAcompanhamentoConsulta* acompanhamento = nullptr) {
        auto t = std::make_unique<ConsultaDeTeste>(
            *servidor, dir.file(QStringLiteral("dados")), pastaDoBuild(), [&](TConsultaDFe::Ambiente& a) {
                a.arquivoCA = sefaz->caFile();
                a.arquivoServicos = servicos;
                a.pastaCertificados = dir.file(QStringLiteral("certificados"));
                a.moduloPKCS11 = modulo;
                a.passes = nullptr;
                if (acompanhamento)
                    a.acompanhamento = acompanhamento;
            });
        t->relogio.momento = QDateTime::currentDateTime();
        t->consulta->pausaReenvioMs = 0;
        return t;
    }

    static QString rodar(ConsultaDeTeste& t) {
        EXPECT_TRUE(t.consulta->prepararInicio(loginDe(1), false));
        t.consulta->executar();
        return t.consulta->LogConsulta();
    }

    QStringList linhas(const QString& sql, const QStringList& colunas) const {
        TFDMemTable t;
        TRestEntityTarvelin e(servidor->config(), QString(), QString());
        e.ler(t, sql);
        QStringList out;
        for (t.First(); !t.Eof(); t.Next()) {
            QStringList partes;
            for (const QString& c : colunas)
                partes << t.FieldByName(c)->AsString();
            out << partes.join(u'|');
        }
        return out;
    }
    QStringList processamento() const {
        return linhas(QStringLiteral("SELECT * FROM NFE_PROCESSAMENTO WHERE NFPROC_FK_EMPRESA = 1 ORDER BY "
                                     "NFPROC_ID"),
                      {QStringLiteral("NFPROC_CHAVE"), QStringLiteral("NFPROC_REGISTRO_PROCESSADO"),
                       QStringLiteral("NFPROC_SITUACAO_MANIFESTO")});
    }
    QStringList nsus() const {
        return linhas(
            QStringLiteral("SELECT CONFIG_NSU_NUMERO FROM CONFIGURACAO_NSU WHERE CONFIG_NSU_FK_EMP = "
                           "1 ORDER BY CONFIG_NSU_NUMERO"),
            {QStringLiteral("CONFIG_NSU_NUMERO")});
    }
    // The requests the SEFAZ stand-in answered, by the service's path.
    int pedidos(const QString& servico) const {
        int n = 0;
        for (const QJsonObject& r : sefaz->requests())
            n += r[QStringLiteral("path")].toString().contains(servico) ? 1 : 0;
        return n;
    }

    // The ciências the SEFAZ stand-in received for that key.
    int ciencias(const QString& chave) const {
        int n = 0;
        for (const QJsonObject& r : sefaz->requests())
            n += r[QStringLiteral("path")].toString().contains(QStringLiteral("RecepcaoEvento")) &&
                         r[QStringLiteral("body")].toString().contains(QStringLiteral("<chNFe>") + chave)
                     ? 1
                     : 0;
        return n;
    }
    // The ultNSU of each NF-e distribution request by NSU the SEFAZ stand-in received.
    QStringList ultNSUsNFe() const {
        QStringList out;
        for (const QJsonObject& r : sefaz->requests()) {
            const QString corpo = r[QStringLiteral("body")].toString();
            const qsizetype i = corpo.indexOf(QStringLiteral("<ultNSU>"));
            if (r[QStringLiteral("path")].toString().contains(QStringLiteral("NFeDistribuicao")) && i >= 0)
                out << QString::number(corpo.mid(i + 8, corpo.indexOf(u'<', i + 8) - i - 8).toULongLong());
        }
        return out;
    }

    const SoftHsmToken* token = nullptr;
    TempDir dir;
    std::unique_ptr<SefazProcess> sefaz;
    std::unique_ptr<AppServerProcess> servidor;
    QString servicos;
};

// Pulls the token out when the batch reaches its `item`-th document.
class RetirarNoItem : public IAcompanhamentoConsulta {
public:
    RetirarNoItem(const SoftHsmToken& token, int item, unsigned long ckr)
        : m_token(token)
        , m_item(item)
        , m_ckr(ckr) {}
    void progresso(int valor, int maximo) override {
        if (maximo > 0 && valor == m_item)
            m_token.pullOut(m_ckr);
    }
    void consultaEncerrada(bool) override {}

private:
    const SoftHsmToken& m_token;
    int m_item;
    unsigned long m_ckr;
};

// The lines of the log from the first one holding `texto` on.
QStringList depoisDe(const QString& log, const QString& texto) {
    const QStringList todas = log.split(QStringLiteral("\r\n"));
    for (qsizetype i = 0; i < todas.size(); ++i)
        if (todas[i].contains(texto))
            return todas.mid(i);
    return {};
}

// The token pulled out in the middle of the NF-e batch, whatever the reader answers then: the run
// says so once, sends no more ciência or other request, files the batch's documents that need no
// signature (their ciência left to a later run) with their NSU, skips the passes that would need the
// token, and ends as usual.
TEST_F(ConsultaComToken, TokenPulledOutMidRunIsSaidOnceAndNothingMoreIsSigned) {
    struct Caso {
        const char* nome;
        unsigned long ckr;
    };
    const Caso casos[] = {{"device removed", 0x32}, {"object handle invalid", 0x82}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        QList<std::pair<QString, QByteArray>> documentos;
        QStringList chaves;
        for (int i = 1; i <= 6; ++i) {
            chaves << notaDeTeste::chave(7000 + i);
            documentos.append(
                {QString::number(i) + QStringLiteral("-resNFe.xml"), notaDeTeste::resumo(chaves.last())});
        }
        iniciar(documentos, QString::fromLatin1(SoftHsmToken::pin));
        RetirarNoItem retirar(*token, 3, caso.ckr);
        const auto t = consulta(SoftHsmToken::removableModule(), &retirar);
        const QString log = rodar(*t);

        // Two ciências before the token went, none after; one distribution request.
        EXPECT_EQ(pedidos(QStringLiteral("RecepcaoEvento")), 2) << qPrintable(log);
        EXPECT_EQ(pedidos(QStringLiteral("ConsultaProtocolo")), 0) << qPrintable(log);
        EXPECT_EQ(log.count(QStringLiteral("TOKEN OU CARTÃO REMOVIDO")), 1) << qPrintable(log);
        const QStringList depois = depoisDe(log, QStringLiteral("TOKEN OU CARTÃO REMOVIDO"));
        EXPECT_TRUE(depois.filter(QStringLiteral("ERRO")).isEmpty()) << qPrintable(depois.join(u'\n'));
        EXPECT_FALSE(log.contains(QStringLiteral("DEVICE REMOVED")));
        EXPECT_FALSE(log.contains(QStringLiteral("OBJECT HANDLE INVALID")));
        EXPECT_LT(depois.size(), 80) << qPrintable(log);
        EXPECT_TRUE(log.contains(QStringLiteral("END-PROC"))) << qPrintable(log);
        EXPECT_FALSE(log.contains(QStringLiteral("INICIANDO CONSULTA CT-E."))) << qPrintable(log);

        // Every document of the batch filed, the NSU past all of them; the notes after the token
        // went wait for their ciência and XML.
        EXPECT_EQ(nsus().size(), 6) << qPrintable(log);
        const QStringList linhas = processamento();
        ASSERT_EQ(linhas.size(), 6) << qPrintable(log);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(linhas[i], chaves[i] + (i < 2 ? QStringLiteral("|P|C") : QStringLiteral("|P|S")))
                << qPrintable(log);
        token->putBack();
        logout();
    }
}

// Pulls the token's key handles away, the token staying listed, when the batch reaches its
// `item`-th document.
class PerderChaveNoItem : public IAcompanhamentoConsulta {
public:
    PerderChaveNoItem(const SoftHsmToken& token, int item, unsigned long ckr)
        : m_token(token)
        , m_item(item)
        , m_ckr(ckr) {}
    void progresso(int valor, int maximo) override {
        if (maximo > 0 && valor == m_item)
            m_token.loseHandles(m_ckr);
    }
    void consultaEncerrada(bool) override {}

private:
    const SoftHsmToken& m_token;
    int m_item;
    unsigned long m_ckr;
};

// A token that stays listed in its slot while its sessions or key handles went invalid (a card pulled
// and put back, a reader reset) is a token gone as well: the first signature that fails says so once,
// no ciência is tried again in the run, and the documents are filed with their NSU as when the token
// is pulled out. The next run of the same program, with the token back, sends each ciência left
// exactly once and asks SEFAZ from the NSU where the first run ended, also when the token came back
// as a real card does after being pulled out or reset, the sessions and key handles of the first
// run staying invalid.
TEST_F(ConsultaComToken, TokenWhoseKeyHandlesWentInvalidIsSaidOnceAndTheNextRunSignsWhatWasLeft) {
    struct Caso {
        const char* nome;
        unsigned long ckr;
        bool reiniciado; // put back with what was opened before invalid for good
    };
    const Caso casos[] = {{"object handle invalid", 0x82, false},
                          {"session handle invalid", 0xB3, false},
                          {"object handle invalid, put back after a reset", 0x82, true},
                          {"session handle invalid, put back after a reset", 0xB3, true}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        QList<std::pair<QString, QByteArray>> documentos;
        QStringList chaves;
        for (int i = 1; i <= 6; ++i) {
            chaves << notaDeTeste::chave(7300 + i);
            documentos.append(
                {QString::number(i) + QStringLiteral("-resNFe.xml"), notaDeTeste::resumo(chaves.last())});
        }
        iniciar(documentos, QString::fromLatin1(SoftHsmToken::pin));
        PerderChaveNoItem perder(*token, 3, caso.ckr);
        const auto t = consulta(SoftHsmToken::removableModule(), &perder);
        const QString log = rodar(*t);

        // Two ciências before the handles went; the third failed to sign and is not tried again, and
        // none comes after it.
        EXPECT_EQ(log.count(QStringLiteral("TOKEN OU CARTÃO REMOVIDO")), 1) << qPrintable(log);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(ciencias(chaves[i]), i < 2 ? 1 : 0) << qPrintable(log);
            EXPECT_EQ(log.count(QStringLiteral("ENVIANDO EVENTO. ") + chaves[i]), i < 3 ? 1 : 0)
                << qPrintable(log);
        }
        EXPECT_FALSE(log.contains(QStringLiteral("ERRO AO ENVIANDO EVENTO"))) << qPrintable(log);
        EXPECT_FALSE(log.contains(QStringLiteral("HANDLE INVALID"))) << qPrintable(log);
        const QStringList depois = depoisDe(log, QStringLiteral("TOKEN OU CARTÃO REMOVIDO"));
        EXPECT_TRUE(depois.filter(QStringLiteral("ERRO")).isEmpty()) << qPrintable(depois.join(u'\n'));
        EXPECT_TRUE(log.contains(QStringLiteral("END-PROC"))) << qPrintable(log);
        EXPECT_EQ(nsus().size(), 6) << qPrintable(log);
        QStringList esperadas;
        for (int i = 0; i < 6; ++i)
            esperadas << chaves[i] + (i < 2 ? QStringLiteral("|P|C") : QStringLiteral("|P|S"));
        EXPECT_EQ(processamento(), esperadas) << qPrintable(log);

        // Back in its reader, the next run of the same program opens the token afresh: SEFAZ is
        // asked from the NSU where the first run ended, and each ciência left goes once.
        if (caso.reiniciado)
            token->putBackAfterReset();
        else
            token->putBack();
        const QString denovo = rodar(*t);
        EXPECT_FALSE(denovo.contains(QStringLiteral("TOKEN OU CARTÃO REMOVIDO"))) << qPrintable(denovo);
        EXPECT_EQ(ultNSUsNFe(), (QStringList{QStringLiteral("0"), QStringLiteral("6")}))
            << qPrintable(denovo);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(ciencias(chaves[i]), 1) << qPrintable(denovo);
        EXPECT_EQ(nsus().size(), 6) << qPrintable(denovo);
        for (QString& linha : esperadas)
            linha.replace(QStringLiteral("|P|S"), QStringLiteral("|P|C"));
        EXPECT_EQ(processamento(), esperadas) << qPrintable(denovo);
        logout();
    }
}

// The token pulled out between two runs of the program: the certificate the first run opened is
// gone, the next run's first request tells it once, and the keys queued by hand and the notes
// waiting for their XML stay as they were for a later run.
TEST_F(ConsultaComToken, TokenPulledOutBetweenRunsLeavesTheQueuesAsTheyWere) {
    const QString aMao = notaDeTeste::chave(7101);
    const QString pendente = notaDeTeste::chave(7102);
    struct Linha {
        int id;
        QString chave;
        const char* tipo;
        const char* registro;
    };
    QString sql;
    for (const Linha& l : {Linha{81, aMao, "N", "F"}, Linha{82, pendente, "N", "P"},
                           Linha{83, notaDeTeste::chave(7103), "E", "P"}})
        sql += QStringLiteral("INSERT INTO NFE_PROCESSAMENTO (NFPROC_ID, NFPROC_FK_EMPRESA, NFPROC_CHAVE, "
                              "NFPROC_TIPO, NFPROC_SITUACAO_NFE, NFPROC_DATA_HORA_GRAVACAO, "
                              "NFPROC_REGISTRO_PROCESSADO, NFPROC_SITUACAO_MANIFESTO) VALUES (%1, 1, '%2', "
                              "'%3', 1, '2026-05-20 08:00:00', '%4', 'S');\n")
                   .arg(l.id)
                   .arg(l.chave, QLatin1String(l.tipo), QLatin1String(l.registro));
    iniciar({{QStringLiteral("1-resNFe.xml"), notaDeTeste::resumo(notaDeTeste::chave(7104))}},
            QString::fromLatin1(SoftHsmToken::pin), sql);
    const auto t = consulta(SoftHsmToken::removableModule());
    // The earlier run opened the certificate on the token.
    t->consulta->adotar(loginDe(1));
    ASSERT_TRUE(t->consulta->configurarNFe(t->consulta->NFeConsulta()))
        << qPrintable(t->consulta->LogConsulta());
    t->consulta->NFeConsulta().SSL().CarregarCertificado();
    const QStringList antes = processamento();
    token->pullOut(0x32);
    const QString log = rodar(*t);

    EXPECT_EQ(log.count(QStringLiteral("TOKEN OU CARTÃO REMOVIDO")), 1) << qPrintable(log);
    EXPECT_TRUE(log.split(QStringLiteral("\r\n")).filter(QStringLiteral("ERRO")).isEmpty())
        << qPrintable(log);
    EXPECT_TRUE(sefaz->requests().isEmpty()) << qPrintable(log);
    EXPECT_EQ(processamento(), antes) << qPrintable(log);
    EXPECT_TRUE(nsus().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("END-PROC"))) << qPrintable(log);

    // Put back, the next run of the same program opens it afresh and goes on.
    token->putBack();
    const QString denovo = rodar(*t);
    EXPECT_FALSE(denovo.contains(QStringLiteral("TOKEN OU CARTÃO REMOVIDO"))) << qPrintable(denovo);
    EXPECT_EQ(nsus().size(), 1) << qPrintable(denovo);
}

// A wrong PIN kept as the company's password: the first run of the program says the token refused
// it; the later runs of the same program, which do not present it again, say that the stored PIN was
// refused, not that none is stored.
TEST_F(ConsultaComToken, AStoredPinTheTokenRefusedIsSaidSoInLaterRuns) {
    iniciar({{QStringLiteral("1-resNFe.xml"), notaDeTeste::resumo(notaDeTeste::chave(7201))}},
            QStringLiteral("9876"));
    const auto t = consulta(token->module());
    const QString primeira = rodar(*t);
    EXPECT_TRUE(primeira.contains(QStringLiteral("O CARTÃO NÃO PODE SER ACESSADO PORQUE O PIN ERRADO FOI "
                                                 "APRESENTADO.")))
        << qPrintable(primeira);
    for (int run = 2; run <= 3; ++run) {
        SCOPED_TRACE(run);
        const QString log = rodar(*t);
        EXPECT_TRUE(
            log.contains(QStringLiteral("O PIN GUARDADO PARA O CERTIFICADO FOI RECUSADO PELO TOKEN OU "
                                        "CARTÃO")))
            << qPrintable(log);
        EXPECT_FALSE(log.contains(QStringLiteral("INFORME O PIN"))) << qPrintable(log);
    }
    EXPECT_TRUE(nsus().isEmpty());
}

} // namespace
