#include "ConsultaFixture.h"

#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "DialogosRoteirizados.h"
#include "JsonRows.h"
#include "SefazProcess.h"
#include "SolicitacaoDownloadXML.h"
#include "TabelasConsulta.h"
#include "pcnAuxiliar.h"

#include "Rest.Entity.Tarvelin.h"
#include "TFDMemTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QProcess>

namespace {

const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

const QString kDestinatario = QStringLiteral("11222333000181");
const QString kChaveExemplo = QStringLiteral("35260445997418000153550010000012501345678124");

// A key of a supplier's note of May 2026, number `numero`, with its check digit.
QString chaveDaNota(int numero) {
    const QString corpo = QStringLiteral("352605") + QStringLiteral("45997418000153") +
                          QStringLiteral("55001") + QString::number(numero).rightJustified(9, u'0') +
                          QStringLiteral("112345678");
    int digito = 0;
    DigitoDaChave(corpo, digito);
    return corpo + QString::number(digito);
}

// The example ledger's full note, carrying `chave`.
QByteArray notaCompleta(const QString& chave) {
    QFile f(QStringLiteral(TARVELIN_SEFAZ_EXEMPLO "/11222333000181/3-nfeProc.xml"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll())
        .replace(kChaveExemplo, chave)
        .replace(QStringLiteral("<cDV>4</cDV>"),
                 QStringLiteral("<cDV>") + chave.right(1) + QStringLiteral("</cDV>"))
        .toUtf8();
}

// One queue row as a test puts it on the server.
struct LinhaFila {
    qint64 id = 0;
    QString chave;
    QString estado;
    QString tipo = QStringLiteral("N");
    QString manifestacao = QStringLiteral("S");
    QString codigoEvento;
    QDateTime gravacao = QDateTime(QDate(2026, 5, 20), QTime(8, 0, 0));
    // What the row keeps of its event: a pass that reads the row and posts it back keeps it as it is.
    QByteArray evento =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><resEvento><xEvento>Ciência da "
                       "Operação — ação</xEvento></resEvento>")
            .toUtf8();
};

// Both stand-ins, and a fresh consultation of company 1 for each pass (so each pass starts with the
// whole hourly by-key allowance).
class FilaDownloadTest : public ::testing::Test {
public:
    void iniciar(const QStringList& opcoesServidor = {}, const QString& maisSql = {}) {
        QDir().mkpath(pastaDaEmpresa());
        sefaz = std::make_unique<SefazProcess>(fabrica(), QStringList{QStringLiteral("--ledger"),
                                                                      dir.file(QStringLiteral("ledger")),
                                                                      QStringLiteral("--no-656")});
        EmpresaDaConsulta e;
        e.id = 1;
        e.serie = QStringLiteral("0A1B2C");
        e.certificadoNoBanco = QStringLiteral("S");
        e.pfx = fabrica().company("1234").pfx;
        e.senhaPfx = QStringLiteral("1234");
        servidor = servidorCom(dir, {e}, opcoesServidor, maisSql);
        servicos = dir.write(QStringLiteral("servicos.ini"),
                             tabelaDeServicos({distribuicaoNFe(sefaz->url(QString())),
                                               recepcaoEventoNFe(sefaz->url(QString())),
                                               situacaoNFeSP(sefaz->url(QString()))}));
    }

    QString pastaDaEmpresa() const { return dir.file(QStringLiteral("ledger/") + kDestinatario); }

    // What the authority says of the key: a status, or "falha" for no answer at all.
    void situacao(const QString& chave, const QString& status) {
        dir.write(QStringLiteral("ledger/") + chave + QStringLiteral(".situacao"), status.toUtf8());
    }
    // The answers to the company's events on the key, one per event, in turn.
    void eventos(const QString& chave, const QString& statuses) {
        dir.write(QStringLiteral("ledger/") + kDestinatario + u'/' + chave + QStringLiteral(".evento"),
                  statuses.toUtf8());
    }
    // The note released in full to the company.
    void liberada(const QString& chave, int nsu) {
        dir.write(QStringLiteral("ledger/") + kDestinatario + u'/' + QString::number(nsu) +
                      QStringLiteral("-nfeProc.xml"),
                  notaCompleta(chave));
    }

    void inserir(const LinhaFila& l) {
        TFDMemTable t;
        TabelasConsulta::declararNFProcessamento(t);
        t.Append();
        t.FieldByName(QStringLiteral("NFPROC_ID"))->SetAsInteger(static_cast<int>(l.id));
        t.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))->SetAsInteger(1);
        t.FieldByName(QStringLiteral("NFPROC_CHAVE"))->SetAsString(l.chave);
        t.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(l.tipo);
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_NFE"))->SetAsInteger(1);
        t.FieldByName(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"))->SetAsDateTime(l.gravacao);
        t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(l.estado);
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->SetAsString(l.manifestacao);
        t.FieldByName(QStringLiteral("NFPROC_RAZAO_EMIT"))->SetAsString(QStringLiteral("FORNECEDOR EXEMPLO"));
        if (!l.codigoEvento.isEmpty())
            t.FieldByName(QStringLiteral("NFPROD_COD_EVENTO"))->SetAsString(l.codigoEvento);
        if (!l.evento.isEmpty())
            t.FieldByName(QStringLiteral("NFPROC_XML_EVENTO"))->SetAsBytes(l.evento);
        t.Post();
        TRestEntityTarvelin e(servidor->config(), QStringLiteral("NFE_PROCESSAMENTO"),
                              QStringLiteral("NFPROC_ID"));
        e.inserir(t);
    }

    // The row as "state|manifestation|situation|XML?|event date", empty when it is gone.
    QString linha(qint64 id) const {
        TFDMemTable t;
        TRestEntityTarvelin e(servidor->config(), QString(), QString());
        e.ler(t, QStringLiteral("SELECT NFPROC_REGISTRO_PROCESSADO, NFPROC_SITUACAO_MANIFESTO, "
                                "NFPROC_SITUACAO_NFE, NFPROC_XML, NFPROC_DATA_EVENTO FROM NFE_PROCESSAMENTO "
                                "WHERE NFPROC_ID = ") +
                     QString::number(id));
        t.First();
        if (t.IsEmpty())
            return {};
        const auto campo = [&](const char* nome) { return t.FieldByName(QString::fromLatin1(nome)); };
        return QStringList{
            campo("NFPROC_REGISTRO_PROCESSADO")->AsString(), campo("NFPROC_SITUACAO_MANIFESTO")->AsString(),
            campo("NFPROC_SITUACAO_NFE")->AsString(),
            campo("NFPROC_XML")->AsBytes().isEmpty() ? QStringLiteral("-") : QStringLiteral("xml"),
            campo("NFPROC_DATA_EVENTO")->IsNull() ? QStringLiteral("-") : QStringLiteral("data")}
            .join(u'|');
    }
    // The XML stored in the row, as the server's read carries it (Base64) decoded.
    QByteArray xmlDa(qint64 id) const {
        TFDMemTable t;
        TRestEntityTarvelin e(servidor->config(), QString(), QString());
        e.ler(t, QStringLiteral("SELECT NFPROC_XML FROM NFE_PROCESSAMENTO WHERE NFPROC_ID = ") +
                     QString::number(id));
        t.First();
        return t.IsEmpty() ? QByteArray()
                           : QByteArray::fromBase64(t.FieldByName(QStringLiteral("NFPROC_XML"))->AsBytes());
    }
    // The event the row keeps, as stored.
    QByteArray eventoDa(qint64 id) const {
        TFDMemTable t;
        TRestEntityTarvelin e(servidor->config(), QString(), QString());
        e.ler(t, QStringLiteral("SELECT NFPROC_XML_EVENTO FROM NFE_PROCESSAMENTO WHERE NFPROC_ID = ") +
                     QString::number(id));
        t.First();
        return t.IsEmpty() ? QByteArray()
                           : bytesDoBlob(*t.FieldByName(QStringLiteral("NFPROC_XML_EVENTO"))).value_or("?");
    }
    void apagar(qint64 id) {
        TFDMemTable t;
        TRestEntityTarvelin e(servidor->config(), QStringLiteral("NFE_PROCESSAMENTO"),
                              QStringLiteral("NFPROC_ID"));
        e.ler(t, QStringLiteral("SELECT * FROM NFE_PROCESSAMENTO WHERE NFPROC_ID = ") + QString::number(id));
        t.First();
        if (!t.IsEmpty())
            e.excluir(t, QString::number(id));
    }

    std::unique_ptr<ConsultaDeTeste> consulta() {
        auto t = std::make_unique<ConsultaDeTeste>(*servidor, dir.file(QStringLiteral("dados")),
                                                   pastaDoBuild(), [&](TConsultaDFe::Ambiente& a) {
                                                       a.arquivoCA = sefaz->caFile();
                                                       a.arquivoServicos = servicos;
                                                       if (passesDaConsulta)
                                                           a.passes = nullptr;
                                                   });
        t->relogio.momento = QDateTime::currentDateTime();
        t->consulta->adotar(loginDe(1));
        t->consulta->pausaReenvioMs = 0;
        return t;
    }

    // One queue pass; its log.
    QString passar(bool pendentes) {
        const auto t = consulta();
        if (pendentes)
            t->consulta->consultaNotasPendentes();
        else
            t->consulta->consultaChavesInformadas();
        return t->consulta->LogConsulta();
    }

    // The requests the SEFAZ stand-in received on one service about the key.
    int pedidos(const QString& servico, const QString& chave) const {
        int n = 0;
        for (const QJsonObject& r : sefaz->requests())
            if (r[QStringLiteral("path")].toString().contains(servico) &&
                r[QStringLiteral("body")].toString().contains(chave))
                ++n;
        return n;
    }

    TempDir dir;
    std::unique_ptr<SefazProcess> sefaz;
    std::unique_ptr<AppServerProcess> servidor;
    QString servicos;
    bool passesDaConsulta = false;
};

// A note already filed with its XML on the server.
QString notaArquivada(int id, const QString& chave) {
    return QStringLiteral("INSERT INTO NFE (NFE_ID, NFE_FK_EMPRESA, NFE_CHAVE) VALUES (%1, 1, '%2');\n"
                          "INSERT INTO NFE_XML (NFEXML_ID, NFEXML_FK_NFE, NFEXML_TP_ARQUIVO) VALUES (%1, %1, "
                          "'1');\n")
        .arg(id)
        .arg(chave);
}

// Each row alone in its queue: what the pass makes of it, by the queue it waits in, its type and
// manifestation, what the authority says of the note, what the events answer and whether the full
// note is released.
TEST_F(FilaDownloadTest, CadaLinhaSegueSeuCaminho) {
    const struct {
        const char* caso;
        const char* estado;  // "F" hand queue, "P" pending
        const char* tipo;    // "N" note, "E" event
        const char* manif;   // manifestation before the pass
        const char* status;  // what the status query answers ("falha": none)
        const char* eventos; // the answers to the events sent, in turn
        bool liberada;       // the full note is released by key
        bool arquivada;      // the note is already on the server with its XML
        // Expected.
        const char* linha; // "state|manifestation|situation|XML|event date", empty: deleted
        int eventosEnviados;
        const char* linhaDoLog; // %1 stands for the key
    } casos[] = {
        {"F cancelada", "F", "N", "S", "101", "", true, false, "N|S|3|-|-", 0, "NF-E: %1 CANCELADA."},
        {"P cancelada", "P", "N", "R", "101", "", true, false, "N|R|3|-|-", 0, "NF-E: %1 CANCELADA."},
        {"P evento cancelada", "P", "E", "R", "101", "", false, false, "N|R|3|-|-", 0, "NF-E: %1 CANCELADA."},
        {"F denegada", "F", "N", "R", "110", "", true, false, "N|S|2|-|-", 0, "NF-E: %1 DENEGADA."},
        {"P denegada", "P", "N", "C", "110", "", false, false, "N|S|2|-|-", 0, "NF-E: %1 DENEGADA."},
        {"F ciência e download", "F", "N", "S", "100", "135", true, false, "N|C|1|xml|-", 1,
         "gravando dados..."},
        {"P ciência e download", "P", "N", "S", "100", "135", true, false, "N|C|1|xml|data", 1,
         "gravando dados..."},
        {"F ciência sem download", "F", "N", "S", "100", "135", false, false, "F|C|1|-|-", 1,
         "download não liberado pela receita federal:  - %1"},
        {"P ciência sem download", "P", "N", "S", "100", "135", false, false, "P|C|1|-|data", 1,
         "download não liberado pela receita federal:  - %1"},
        {"F sem situação, ciência fora do prazo", "F", "N", "S", "falha", "596\n135", false, false,
         "F|R|1|-|-", 1, "download não liberado pela receita federal:  - %1"},
        {"P sem situação, ciência fora do prazo e confirmação", "P", "N", "S", "falha", "596\n135", true,
         false, "N|O|1|xml|data", 2, "gravando dados..."},
        {"F confirmação", "F", "N", "R", "100", "135", true, false, "N|O|1|xml|-", 1, "gravando dados..."},
        {"P confirmação sem download", "P", "N", "R", "100", "135", false, false, "P|O|1|-|data", 1,
         "download não liberado pela receita federal:  - %1"},
        {"F não destinatária", "F", "N", "S", "100", "575", false, false, "F|E|1|-|-", 1,
         "download não liberado pela receita federal:  - %1"},
        {"P não destinatária", "P", "N", "S", "100", "575", true, false, "", 1,
         "apagando registro processamento."},
        {"F já não destinatária, liberada", "F", "N", "E", "100", "", true, false, "N|E|1|xml|-", 0,
         "gravando dados..."},
        {"P já não destinatária, sem situação", "P", "N", "E", "falha", "", true, false, "", 0,
         "apagando registro processamento."},
        {"F evento sem download", "F", "E", "S", "100", "135", false, false, "S|S|1|-|-", 1,
         "download não liberado para evento: 110110 - %1"},
        {"P evento sem download", "P", "E", "R", "falha", "135", false, false, "S|S|1|-|-", 1,
         "download não liberado para evento: 110110 - %1"},
        {"P evento liberado", "P", "E", "S", "100", "135", true, false, "N|C|1|xml|data", 1,
         "gravando dados..."},
        {"F já arquivada", "F", "N", "S", "100", "135", true, true, "", 0, "registra já processado."},
        {"P já arquivada", "P", "N", "S", "100", "135", true, true, "", 0, "registra já processado."},
    };
    QString sql;
    int numero = 100;
    for (const auto& c : casos) {
        ++numero;
        if (c.arquivada)
            sql += notaArquivada(numero, chaveDaNota(numero));
    }
    iniciar({}, sql);
    numero = 100;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        ++numero;
        LinhaFila l;
        l.id = 5000 + numero;
        l.chave = chaveDaNota(numero);
        l.estado = QString::fromLatin1(c.estado);
        l.tipo = QString::fromLatin1(c.tipo);
        l.manifestacao = QString::fromLatin1(c.manif);
        if (l.tipo == QLatin1String("E"))
            l.codigoEvento = QStringLiteral("110110");
        situacao(l.chave, QString::fromLatin1(c.status));
        if (*c.eventos)
            eventos(l.chave, QString::fromLatin1(c.eventos));
        if (c.liberada)
            liberada(l.chave, numero);
        inserir(l);

        const QString log = passar(l.estado == QLatin1String("P"));
        EXPECT_EQ(linha(l.id), QString::fromLatin1(c.linha)) << qPrintable(log);
        if (*c.linha) {
            EXPECT_EQ(eventoDa(l.id), l.evento);
        }
        EXPECT_EQ(pedidos(QStringLiteral("RecepcaoEvento"), l.chave), c.eventosEnviados);
        EXPECT_TRUE(log.contains(QStringLiteral("\r\n") +
                                 QString::fromUtf8(c.linhaDoLog).arg(l.chave).toUpper() +
                                 QStringLiteral("\r\n")))
            << qPrintable(log);
        // A status the authority did not give is worked as such, and its cause is in the log.
        EXPECT_EQ(log.contains(QStringLiteral("\r\nERRO. CONSULTANDO SITUAÇÃO DA NF-E NA SEFAZ. ")),
                  qstrcmp(c.status, "falha") == 0)
            << qPrintable(log);
        if (QString::fromLatin1(c.linha).contains(QStringLiteral("xml"))) {
            // The note as the component filed it: the full note of this key.
            const QByteArray xml = xmlDa(l.id);
            EXPECT_TRUE(xml.contains("<nfeProc") && xml.contains("Id=\"NFe" + l.chave.toLatin1() + '"'))
                << xml.left(300).constData();
        }
        apagar(l.id);
    }
}

// Twenty-five rows in each queue, the authority answering that every note was cancelled, and two
// of the oldest of each already filed with their XML: each pass stops at its limit and leaves the
// newest rows for the next run. A deleted row counts in the hand queue only.
TEST_F(FilaDownloadTest, CadaPassoTrataNoMaximoVinteLinhas) {
    QString sql;
    QList<LinhaFila> linhas;
    for (const QString& estado : {QStringLiteral("F"), QStringLiteral("P")}) {
        for (int i = 0; i < 25; ++i) {
            LinhaFila l;
            l.id = (estado == QLatin1String("F") ? 1000 : 2000) + i;
            l.chave = chaveDaNota(static_cast<int>(l.id));
            l.estado = estado;
            // Written newest first, so only the order of the moments can put them in order.
            l.gravacao = QDateTime(QDate(2026, 5, 20), QTime(8, 0, 0)).addSecs(60 * i);
            if (i == 1 || i == 3)
                sql += notaArquivada(static_cast<int>(l.id), l.chave);
            linhas.prepend(l);
        }
    }
    iniciar({}, sql);
    for (const LinhaFila& l : linhas) {
        situacao(l.chave, QStringLiteral("101"));
        inserir(l);
    }
    const QString limite =
        QStringLiteral("NÚMERO DE NOTAS PARA DOWNLOAD ATINGIU O LIMITE PERMITIDO PELA RECEITA "
                       "FEDERAL. LIMITE PERMITIDO: 20 NOTAS POR HORA. ");
    for (const bool pendentes : {false, true}) {
        SCOPED_TRACE(pendentes ? "pendentes" : "informadas");
        const QString log = passar(pendentes);
        EXPECT_EQ(log.count(limite), 1) << qPrintable(log);
        // The hand queue works the 20 oldest rows; the pending one 20 that needed the authority
        // plus the 2 it only deleted.
        const int tratadas = pendentes ? 22 : 20;
        for (const LinhaFila& l : linhas) {
            if ((l.estado == QLatin1String("P")) != pendentes)
                continue;
            const int ordem = static_cast<int>(l.id % 1000);
            const QString esperado = ordem == 1 || ordem == 3
                                         ? QString()
                                         : (ordem < tratadas ? QStringLiteral("N|S|3|-|-")
                                                             : l.estado + QStringLiteral("|S|1|-|-"));
            EXPECT_EQ(linha(l.id), esperado) << ordem;
        }
    }
}

// A list that cannot be read ends the pass: not even the rows the table held from before are worked.
TEST_F(FilaDownloadTest, LeituraDaListaFalhaEncerraOPasso) {
    iniciar({QStringLiteral("--fail-get"), QStringLiteral("N.NFPROC_REGISTRO_PROCESSADO")});
    LinhaFila l;
    l.id = 77;
    l.chave = chaveDaNota(77);
    l.estado = QStringLiteral("F");
    situacao(l.chave, QStringLiteral("101"));
    inserir(l);
    for (const bool pendentes : {false, true}) {
        SCOPED_TRACE(pendentes ? "pendentes" : "informadas");
        const auto t = consulta();
        TFDMemTable& antiga = t->consulta->tableViewNFProcessamento();
        antiga.Append();
        antiga.FieldByName(QStringLiteral("NFPROC_ID"))->SetAsInteger(77);
        antiga.FieldByName(QStringLiteral("NFPROC_CHAVE"))->SetAsString(l.chave);
        antiga.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(QStringLiteral("N"));
        antiga.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->SetAsString(QStringLiteral("S"));
        antiga.Post();
        if (pendentes)
            t->consulta->consultaNotasPendentes();
        else
            t->consulta->consultaChavesInformadas();
        const QString log = t->consulta->LogConsulta();
        EXPECT_TRUE(log.contains(QStringLiteral("\r\nERRO. CARREGANDO NF_PROCESSAMENTO. ")))
            << qPrintable(log);
        EXPECT_FALSE(log.contains(QStringLiteral("INICIANDO TENTATIVA DE DOWNLOAD"))) << qPrintable(log);
        EXPECT_EQ(linha(77), QStringLiteral("F|S|1|-|-"));
    }
    EXPECT_TRUE(sefaz->requests().isEmpty());
}

// A stop request ends the pass before the next row; a delete the server refuses leaves the row.
TEST_F(FilaDownloadTest, InterrupcaoEExclusaoRecusada) {
    const QString chave = chaveDaNota(88);
    iniciar({QStringLiteral("--refuse-table"), QStringLiteral("NFE_PROCESSAMENTO")},
            notaArquivada(88, chave) +
                QStringLiteral("INSERT INTO NFE_PROCESSAMENTO (NFPROC_ID, NFPROC_FK_EMPRESA, "
                               "NFPROC_CHAVE, NFPROC_TIPO, NFPROC_SITUACAO_NFE, "
                               "NFPROC_DATA_HORA_GRAVACAO, NFPROC_REGISTRO_PROCESSADO, "
                               "NFPROC_SITUACAO_MANIFESTO) VALUES (88, 1, '%1', 'N', 1, "
                               "'2026-05-20 08:00:00', 'F', 'S');\n")
                    .arg(chave));
    {
        const auto t = consulta();
        t->consulta->interromper();
        t->consulta->consultaChavesInformadas();
        const QString log = t->consulta->LogConsulta();
        EXPECT_TRUE(
            log.contains(QStringLiteral("\r\nPROCESSO INTERROMPIDO PELO USUÁRIO: OPERADOR TESTE\r\n")))
            << qPrintable(log);
        EXPECT_FALSE(log.contains(QStringLiteral("INICIANDO TENTATIVA DE DOWNLOAD"))) << qPrintable(log);
    }
    const QString log = passar(false);
    EXPECT_TRUE(log.contains(QStringLiteral("\r\nERRO. OCORREU UM ERRO AO APAGAR DADOS PROCESSAMENTO. ")))
        << qPrintable(log);
    EXPECT_EQ(linha(88), QStringLiteral("F|S|1|-|-"));
}

// A key queued by hand in the download popup: when no party's documents hold it, the authority
// refuses its ciência (494) and the pass reports the refusal and leaves the row waiting with no
// manifestation; a note the authority holds gets its ciência registered.
TEST_F(FilaDownloadTest, CienciaDeUmaChaveQueAReceitaNaoConheceERecusada) {
    const struct {
        const char* caso;
        bool conhecida; // a summary of the note sits in the company's folder at the authority
        const char* linha;
        QStringList linhasDoLog; // %1 stands for the key
    } casos[] = {
        {"chave que nenhum documento traz",
         false,
         "F|S|1|-|-",
         {QStringLiteral("falha na tentativa,de enviar o envento ciência da operação!"),
          QStringLiteral("retorno [cstat 494 ]Rejeicao: Chave de Acesso inexistente"),
          QStringLiteral("download não liberado pela receita federal:  - %1")}},
        {"chave de um resumo da empresa",
         true,
         "F|C|1|-|-",
         {QStringLiteral("retorno: ciência confirmada. [cstat 135 ]"),
          QStringLiteral("download não liberado pela receita federal:  - %1")}},
    };
    iniciar();
    int numero = 700;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const QString chave = chaveDaNota(++numero);
        if (c.conhecida)
            dir.write(QStringLiteral("ledger/%1/%2-resNFe.xml").arg(kDestinatario).arg(numero),
                      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><resNFe "
                                     "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>%1"
                                     "</chNFe><CNPJ>45997418000153</CNPJ><xNome>FORNECEDOR EXEMPLO</xNome>"
                                     "<IE>110042490011</IE><dhEmi>2026-05-10T09:00:00-03:00</dhEmi><tpNF>1"
                                     "</tpNF><vNF>10.00</vNF><digVal>ulQrbrlu8PQ9+q1khtukLrIDCoc=</digVal>"
                                     "<dhRecbto>2026-05-10T09:00:30-03:00</dhRecbto><nProt>135260000009999"
                                     "</nProt><cSitNFe>1</cSitNFe></resNFe>")
                          .arg(chave)
                          .toUtf8());
        DialogosRoteirizados dialogos;
        dialogos.responder(Resposta::Nao);
        TSolicitacaoDownloadXML popup(servidor->config(), dialogos);
        popup.SaveDownXMLClick(loginDe(1), chave);
        ASSERT_EQ(dialogos.mensagens(TipoMensagem::Informacao),
                  QStringList{QStringLiteral("Documento XML registrado com Sucesso!")});
        TFDMemTable fila;
        TRestEntityTarvelin e(servidor->config(), QString(), QString());
        e.ler(fila, QStringLiteral("SELECT NFPROC_ID FROM NFE_PROCESSAMENTO WHERE NFPROC_CHAVE = '") + chave +
                        u'\'');
        ASSERT_EQ(fila.RecordCount(), 1);
        fila.First();
        const qint64 id = fila.FieldByName(QStringLiteral("NFPROC_ID"))->AsInteger();

        const QString log = passar(false);
        EXPECT_EQ(pedidos(QStringLiteral("RecepcaoEvento"), chave), 1) << qPrintable(log);
        for (const QString& l : c.linhasDoLog)
            EXPECT_TRUE(
                log.contains(QStringLiteral("\r\n") + l.arg(chave).toUpper() + QStringLiteral("\r\n")))
                << qPrintable(l) << "\n"
                << qPrintable(log);
        EXPECT_EQ(log.contains(QStringLiteral("CIÊNCIA CONFIRMADA")), c.conhecida) << qPrintable(log);
        EXPECT_EQ(linha(id), QString::fromLatin1(c.linha)) << qPrintable(log);
        apagar(id);
    }
}

// The run's own passes: the hand queue before the NF-e distribution, the pending notes after the
// CT-e one.
TEST_F(FilaDownloadTest, ARodadaPassaPelasFilasEmSuaOrdem) {
    passesDaConsulta = true;
    iniciar();
    LinhaFila f;
    f.id = 61;
    f.chave = chaveDaNota(61);
    f.estado = QStringLiteral("F");
    LinhaFila p = f;
    p.id = 62;
    p.chave = chaveDaNota(62);
    p.estado = QStringLiteral("P");
    for (const LinhaFila& l : {f, p}) {
        situacao(l.chave, QStringLiteral("101"));
        inserir(l);
    }
    const auto t = consulta();
    ASSERT_TRUE(t->consulta->prepararInicio(loginDe(1), false));
    t->consulta->executar();
    const QString log = t->consulta->LogConsulta();
    const auto posicao = [&](const QString& texto) {
        const qsizetype i = log.indexOf(texto.toUpper());
        EXPECT_GE(i, 0) << qPrintable(texto) << "\n" << qPrintable(log);
        return i;
    };
    EXPECT_LT(posicao(QStringLiteral("NF-E: ") + f.chave + QStringLiteral(" CANCELADA.")),
              posicao(QStringLiteral("iniciando consulta nf-e.")));
    EXPECT_LT(posicao(QStringLiteral("iniciando consulta ct-e.")),
              posicao(QStringLiteral("NF-E: ") + p.chave + QStringLiteral(" CANCELADA.")));
    EXPECT_EQ(linha(f.id), QStringLiteral("N|S|3|-|-"));
    EXPECT_EQ(linha(p.id), QStringLiteral("N|S|3|-|-"));
}

// A whole run over a generated ledger whose summaries have their full notes behind them: the NF-e
// pass sends each summary's ciência and then gets its note at the first request by key, so the run
// stays inside the hourly allowance and leaves nothing pending.
TEST_F(FilaDownloadTest, NotasDosResumosChegamNaMesmaRodadaSemEsgotarOLimite) {
    QProcess gerador;
    gerador.start(QStringLiteral(TARVELIN_GERAR_LEDGER),
                  {QStringLiteral("--cnpj"), kDestinatario, QStringLiteral("--count"), QStringLiteral("40"),
                   QStringLiteral("--cte-count"), QStringLiteral("0"), QStringLiteral("--seed"),
                   QStringLiteral("2026"), QStringLiteral("--summaries"), QStringLiteral("10"),
                   QStringLiteral("--notes-behind-summaries"), QStringLiteral("--out"),
                   dir.file(QStringLiteral("ledger"))});
    ASSERT_TRUE(gerador.waitForFinished(60000));
    ASSERT_EQ(gerador.exitCode(), 0) << gerador.readAllStandardError().toStdString();
    const QStringList notas =
        QDir(pastaDaEmpresa()).entryList({QStringLiteral("*.nfeProc.xml")}, QDir::Files, QDir::Name);
    // Enough summaries that three requests each would pass twenty.
    ASSERT_GE(notas.size(), 7);

    passesDaConsulta = true;
    iniciar();
    const auto t = consulta();
    ASSERT_TRUE(t->consulta->prepararInicio(loginDe(1), false));
    t->consulta->executar();
    const QString log = t->consulta->LogConsulta();
    EXPECT_FALSE(log.contains(QStringLiteral("TOTAL 20 NOTAS"))) << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("ATINGIU O LIMITE"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("END-PROC"))) << qPrintable(log);
    for (const QString& nome : notas) {
        const QString chave = nome.left(44);
        SCOPED_TRACE(chave.toStdString());
        TFDMemTable linhas;
        TRestEntityTarvelin e(servidor->config(), QString(), QString());
        e.ler(linhas,
              QStringLiteral("SELECT NFPROC_REGISTRO_PROCESSADO, NFPROC_XML FROM NFE_PROCESSAMENTO "
                             "WHERE NFPROC_FK_EMPRESA = 1 AND NFPROC_TIPO = 'N' AND NFPROC_CHAVE = '") +
                  chave + u'\'');
        ASSERT_EQ(linhas.RecordCount(), 1);
        linhas.First();
        EXPECT_EQ(linhas.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->AsString(),
                  QStringLiteral("N"));
        const QByteArray xml =
            QByteArray::fromBase64(linhas.FieldByName(QStringLiteral("NFPROC_XML"))->AsBytes());
        EXPECT_TRUE(xml.contains("<nfeProc") && xml.contains("Id=\"NFe" + chave.toLatin1() + '"'))
            << xml.left(300).toStdString();
        EXPECT_EQ(pedidos(QStringLiteral("Distribuicao"), chave), 1) << "one request by key";
    }
}

} // namespace
