#include "Lancador.h"

#include "EsperarAte.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

const QString sh = QStringLiteral("/bin/sh");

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
    ASSERT_EQ(lancador.executarEAguardar(sh, {QStringLiteral("-c"), QStringLiteral("pwd > \"$0\""), nome},
                                         pasta.path()),
              0);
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
    ASSERT_TRUE(esperarAte([&] { return QFileInfo::exists(pasta.file(QStringLiteral("pronto"))); }));
    EXPECT_EQ(TempDir::read(pasta.file(QStringLiteral("pronto"))), QByteArray("iniciado\n"));
}

TEST(LancadorSistema, IniciarDesanexadoDeProgramaQueNaoExisteFalha) {
    LancadorSistema lancador;
    EXPECT_FALSE(lancador.iniciarDesanexado(QStringLiteral("/nao/existe/programa"), {}, QString()));
}

// Sees what reiniciarPrograma would start, and refuses to start it so this test program goes on.
class LancadorQueNaoInicia : public LancadorSistema {
public:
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
    EXPECT_EQ(lancador.argumentos, QCoreApplication::arguments().mid(1));
    EXPECT_EQ(lancador.pastaDeTrabalho, QDir::currentPath());
}

TEST(LancadorSistema, NomeDoComputador) {
    LancadorSistema lancador;
    EXPECT_EQ(lancador.nomeDoComputador(), QSysInfo::machineHostName().left(255));
    EXPECT_FALSE(lancador.nomeDoComputador().isEmpty());
}

TEST(LancadorSistema, InternetDisponivelQuandoUmDosEnderecosAtende) {
    QTcpServer atende;
    ASSERT_TRUE(atende.listen(QHostAddress::LocalHost));
    QTcpServer fechado;
    ASSERT_TRUE(fechado.listen(QHostAddress::LocalHost));
    const quint16 portaFechada = fechado.serverPort();
    fechado.close();
    const auto url = [](quint16 porta) { return QStringLiteral("http://127.0.0.1:%1/").arg(porta); };

    struct Caso {
        const char* nome;
        QStringList enderecos;
        bool disponivel;
    };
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
