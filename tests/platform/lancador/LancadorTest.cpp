/*
 * Runs the launcher against real processes and local sockets, checking what it reports when
 * programs run to their end, start detached or open a document. Shell scripts play the ordinary
 * programs, while an AbridorDeTeste built before the call plays the document opener and tells what
 * it was given. Detached starts and late failures happen after the launcher's call has returned,
 * so those tests poll with esperarAte before they look at a file or at the log. Restarting is seen
 * through a subclass that records the request, and the failure message is checked as plain text
 * without starting anything.
 */
#include "Lancador.h"

#include "AbridorDeTeste.h"
#include "EsperarAte.h"
#include "QtPrinters.h"
#include "RegistroMemoria.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

const QString sh = QStringLiteral("/bin/sh");

// The expected codigo is the program's own exit code, or -1 when there is none to give: both a
// program that cannot be started and one killed by a signal come back as -1.
struct CasoDeExecucao {
    const char* nome;
    QString programa;
    QStringList argumentos;
    int codigo;
};

TEST(LancadorSistema, ExecutarEAguardarDevolveOCodigoDeSaida) {
    const CasoDeExecucao casos[] = {
        {"sucesso", sh, {QStringLiteral("-c"), QStringLiteral("exit 0")}, 0},
        {"código 3", sh, {QStringLiteral("-c"), QStringLiteral("exit 3")}, 3},
        // Output that nobody reads must not hold the program back.
        {"muita saída", sh, {QStringLiteral("-c"), QStringLiteral("yes x | head -c 2000000; exit 5")}, 5},
        {"programa que não existe", QStringLiteral("/nao/existe/programa"), {}, -1},
        {"programa que cai", sh, {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")}, -1},
    };
    // One launcher serves all the cases in turn, so a run that failed or crashed must leave
    // nothing behind that changes the next result.
    LancadorSistema lancador;
    for (const CasoDeExecucao& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(lancador.executarEAguardar(caso.programa, caso.argumentos, QString()), caso.codigo);
    }
}

TEST(LancadorSistema, ExecutarEAguardarNaPastaDeTrabalhoPedida) {
    TempDir pasta;
    LancadorSistema lancador;
    // The argument reaches the program as it is, spaces and quotes included, with no shell between.
    const QString nome = QStringLiteral("saída 'com' espaço.txt");
    // With sh -c, the first argument after the script becomes $0. The script therefore writes its
    // working directory into a file called nome, and the relative name puts that file in the
    // folder asked for.
    ASSERT_EQ(lancador.executarEAguardar(sh, {QStringLiteral("-c"), QStringLiteral("pwd > \"$0\""), nome},
                                         pasta.path()),
              0);
    // pwd ends its output with a line break, hence trimmed. Both sides are made canonical because
    // the temporary folder may be reached through a symbolic link, and the two spellings would
    // then differ.
    EXPECT_EQ(QDir(QString::fromUtf8(TempDir::read(pasta.file(nome)).trimmed())).canonicalPath(),
              QDir(pasta.path()).canonicalPath());
}

TEST(LancadorSistema, IniciarDesanexadoNaoEsperaEORodaNaPasta) {
    TempDir pasta;
    LancadorSistema lancador;
    // Written under another name and renamed, so the test never reads half a file.
    ASSERT_TRUE(lancador.iniciarDesanexado(
        sh, {QStringLiteral("-c"), QStringLiteral("echo iniciado > parcial && mv parcial pronto")},
        pasta.path()));
    // A true return only says that the program started; the file may appear later, so its
    // existence is polled. The relative names in the script also prove the folder: run elsewhere,
    // it would leave no "pronto" here.
    ASSERT_TRUE(esperarAte([&] { return QFileInfo::exists(pasta.file(QStringLiteral("pronto"))); }));
    EXPECT_EQ(TempDir::read(pasta.file(QStringLiteral("pronto"))), QByteArray("iniciado\n"));
}

TEST(LancadorSistema, IniciarDesanexadoDeProgramaQueNaoExisteFalha) {
    LancadorSistema lancador;
    EXPECT_FALSE(lancador.iniciarDesanexado(QStringLiteral("/nao/existe/programa"), {}, QString()));
}

TEST(LancadorSistema, AbrirDocumentoDizSeOAbridorOAbriu) {
    using T = AbridorDeTeste::Tipo;
    using S = Abertura::Situacao;
    struct Caso {
        const char* nome;
        T tipo;
        S situacao;
        int codigo;
        // Compared as a prefix, because the text that follows the colon when the opener cannot
        // start is not fixed by this test.
        QString detalhe;
    } casos[] = {
        {"um programa o abre", T::Abre, S::Aberto, 0, QString()},
        {"nenhum programa o abre", T::Recusa, S::Recusado, 3,
         QStringLiteral("xdg-open terminou com o código 3")},
        {"não há abridor", T::Ausente, S::NaoIniciou, 0, QStringLiteral("xdg-open não pôde ser iniciado: ")},
    };
    // The name reaches the opener as one argument, spaces and quotes included.
    const QString documento = QStringLiteral("/tmp/pasta de teste/relatório 'a' $(x).pdf");
    LancadorSistema lancador;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        AbridorDeTeste abridor(caso.tipo);
        // The launcher outlives the loop's cases, so the time limit is set again for each kind of
        // opener before the document is opened.
        lancador.definirPrazoParaMostrar(AbridorDeTeste::prazoParaMostrar(caso.tipo));
        const Abertura a = lancador.abrirDocumento(documento, PedidoDeParada());
        EXPECT_EQ(a.situacao, caso.situacao);
        EXPECT_EQ(a.codigo, caso.codigo);
        EXPECT_TRUE(a.detalhe.startsWith(caso.detalhe)) << a.detalhe.toStdString();
        EXPECT_EQ(abridor.recebido(), caso.tipo == T::Abre ? documento : QString());
    }
}

// A viewer that the opener runs in its own place lasts as long as the user reads: the wait for it
// ends when its owner stops, the document counts as open and the viewer stays.
TEST(LancadorSistema, UmVisualizadorQueFicaAbertoNaoPrendeQuemOEspera) {
    AbridorDeTeste abridor(AbridorDeTeste::Tipo::Fica);
    LancadorSistema lancador;
    lancador.definirPrazoParaMostrar(AbridorDeTeste::prazoParaMostrar(AbridorDeTeste::Tipo::Fica));
    QObject dono;
    // -1 means that abrirDocumento has not returned yet. It is atomic because the worker writes it
    // while this thread reads it.
    std::atomic<int> situacao{-1};
    // The lambda holds this test's locals by reference, so the worker must end before they go out
    // of scope; pararTarefasDe below waits for that.
    executarEmSegundoPlano(&dono, [&](const PedidoDeParada& parada) {
        situacao = int(lancador.abrirDocumento(QStringLiteral("/tmp/a.pdf"), parada).situacao);
    });
    // Without this wait the next check could pass merely because the worker had not reached the
    // opener yet.
    ASSERT_TRUE(esperarAte([&] { return abridor.pronto(); }));
    EXPECT_EQ(situacao, -1) << "still waiting for the viewer";
    pararTarefasDe(&dono);
    EXPECT_EQ(situacao, int(Abertura::Situacao::Aberto));
    // Signal 0 delivers nothing: kill only reports whether the process exists, and 0 means that it
    // does.
    EXPECT_EQ(::kill(abridor.pid(), 0), 0) << "the viewer goes on";
}

// The opener's failure is its verdict while the user still waits for the document; once it has run
// long enough for a viewer in its place to show the document, the user has it before him, and a
// failure that comes after is only logged, with the document it was.
TEST(LancadorSistema, UmaFalhaDepoisQueODocumentoContaComoMostradoSoVaiAoRegistro) {
    using T = AbridorDeTeste::Tipo;
    struct Caso {
        const char* nome;
        T tipo;
        Abertura::Situacao situacao;
    } casos[] = {
        {"falha logo", T::Recusa, Abertura::Situacao::Recusado},
        {"falha depois de mostrado", T::FalhaDepois, Abertura::Situacao::Aberto},
    };
    const QString documento = QStringLiteral("/tmp/pasta de teste/relatório.pdf");
    // The log line splits the path in two: "/tmp/pasta de teste/relatório.pdf" gives the name
    // "relatório.pdf" and the folder "/tmp/pasta de teste".
    const QString linha = QStringLiteral("xdg-open terminou com o código 3 depois que \"relatório.pdf\", "
                                         "guardado em /tmp/pasta de teste, já contava como mostrado");
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A new log for each case, so the counts of lines below start from zero.
        auto registro = std::make_shared<RegistroMemoria>();
        LancadorSistema lancador;
        lancador.definirRegistro(registro);
        lancador.definirPrazoParaMostrar(AbridorDeTeste::prazoParaMostrar(caso.tipo));
        AbridorDeTeste abridor(caso.tipo);
        const Abertura a = lancador.abrirDocumento(documento, PedidoDeParada());
        EXPECT_EQ(a.situacao, caso.situacao);
        if (caso.tipo == T::Recusa) {
            // The verdict went to the caller, who tells the user: the launcher logs nothing of it.
            EXPECT_TRUE(registro->linhas().isEmpty()) << registro->tudo().toStdString();
            continue;
        }
        // Let go only now, when the document already counts as shown.
        ASSERT_TRUE(abridor.soltar());
        // abrirDocumento returned before the opener failed, so the line arrives on its own time
        // and has to be awaited.
        ASSERT_TRUE(esperarAte([&] { return !registro->linhas().isEmpty(); }));
        ASSERT_EQ(registro->linhas().size(), 1);
        EXPECT_TRUE(registro->linhas().first().contains(linha)) << registro->tudo().toStdString();
        EXPECT_EQ(abridor.recebido(), documento);
    }
}

TEST(LancadorSistema, MensagemNaoAbertoNomeiaODocumentoEOndeEleEstaGuardado) {
    const Abertura recusado{Abertura::Situacao::Recusado, 3, QString()};
    const Abertura semAbridor{Abertura::Situacao::NaoIniciou, 0, QString()};
    const QString endereco =
        QStringLiteral("https://servidor:8893/Documents/Temp/C4CA4238A0B923820DCC509A6F75849B/123-nfe.pdf");
    // A path is described as an "arquivo" and its folder is given; an address is a "documento" and
    // is repeated whole. Both are named by their last segment, as "123-nfe.pdf". The exit code 3
    // appears in none of the texts, and "\r" parts the reason from the place.
    struct Caso {
        const char* nome;
        QString documento;
        Abertura abertura;
        QString mensagem;
    } casos[] = {
        {"arquivo recusado", QStringLiteral("/dados/Documents/1ABC.xlsx"), recusado,
         QStringLiteral("Não foi possível abrir o arquivo \"1ABC.xlsx\": nenhum programa deste computador "
                        "abriu o arquivo.\rO arquivo está guardado na pasta /dados/Documents")},
        {"arquivo sem abridor", QStringLiteral("/opt/tarvelin/Manual/Ajuda.pdf"), semAbridor,
         QStringLiteral("Não foi possível abrir o arquivo \"Ajuda.pdf\": este computador não tem o programa "
                        "que abre arquivos e endereços (xdg-open).\rO arquivo está guardado na pasta "
                        "/opt/tarvelin/Manual")},
        {"endereço recusado", endereco, recusado,
         QStringLiteral("Não foi possível abrir o documento \"123-nfe.pdf\": nenhum programa deste "
                        "computador abriu o endereço.\rO documento está guardado no servidor, no endereço ") +
             endereco},
        {"endereço sem abridor", endereco, semAbridor,
         QStringLiteral("Não foi possível abrir o documento \"123-nfe.pdf\": este computador não tem o "
                        "programa que abre arquivos e endereços (xdg-open).\rO documento está guardado no "
                        "servidor, no endereço ") +
             endereco},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(mensagemNaoAberto(caso.documento, caso.abertura), caso.mensagem);
    }
}

// Sees what reiniciarPrograma would start, and refuses to start it so this test program goes on.
class LancadorQueNaoInicia : public LancadorSistema {
public:
    // reiniciarPrograma reaches this override through the virtual call, so its request can be read
    // from the fields below.
    bool iniciarDesanexado(const QString& p, const QStringList& a, const QString& pasta) override {
        programa = p;
        argumentos = a;
        pastaDeTrabalho = pasta;
        return false;
    }
    QString programa;
    QStringList argumentos;
    QString pastaDeTrabalho;
};

TEST(LancadorSistema, ReiniciarIniciaEsteProgramaComOsMesmosArgumentos) {
    LancadorQueNaoInicia lancador;
    lancador.reiniciarPrograma();
    EXPECT_EQ(lancador.programa, QCoreApplication::applicationFilePath());
    // The first argument is the program itself, which is passed separately: started as "testes
    // --a", only "--a" is expected here.
    EXPECT_EQ(lancador.argumentos, QCoreApplication::arguments().mid(1));
    EXPECT_EQ(lancador.pastaDeTrabalho, QDir::currentPath());
}

TEST(LancadorSistema, NomeDoComputador) {
    LancadorSistema lancador;
    // A name of up to 255 characters is expected unchanged, a longer one cut to its first 255.
    EXPECT_EQ(lancador.nomeDoComputador(), QSysInfo::machineHostName().left(255));
    EXPECT_FALSE(lancador.nomeDoComputador().isEmpty());
}

TEST(LancadorSistema, InternetDisponivelQuandoUmDosEnderecosAtende) {
    // Nothing here replies to a request, so a server that merely accepts connections must already
    // count as available.
    QTcpServer atende;
    ASSERT_TRUE(atende.listen(QHostAddress::LocalHost));
    QTcpServer fechado;
    ASSERT_TRUE(fechado.listen(QHostAddress::LocalHost));
    // Read while the server still listens, since a closed one reports port 0. Closing it then
    // leaves a port where a connection is refused.
    const quint16 portaFechada = fechado.serverPort();
    fechado.close();
    const auto url = [](quint16 porta) { return QStringLiteral("http://127.0.0.1:%1/").arg(porta); };

    struct Caso {
        const char* nome;
        QStringList enderecos;
        bool disponivel;
    };
    // The closed port comes first in the first case, so one failed address must not end the
    // search.
    const Caso casos[] = {
        {"o segundo atende", {url(portaFechada), url(atende.serverPort())}, true},
        {"nenhum atende", {url(portaFechada)}, false},
        {"sem endereços", {}, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(LancadorSistema(caso.enderecos, 2000).internetDisponivel(), caso.disponivel);
    }
}

} // namespace
