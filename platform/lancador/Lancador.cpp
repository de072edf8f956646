#include "Lancador.h"

#include "NetProbe.h"
#include "Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSysInfo>

LancadorSistema::LancadorSistema(QStringList enderecosInternet, int tempoDeVerificacaoMs)
    : m_enderecosInternet(std::move(enderecosInternet))
    , m_tempoDeVerificacaoMs(tempoDeVerificacaoMs) {}

bool LancadorSistema::abrirDocumento(const QString& caminhoOuUrl) {
    return shellOpen(caminhoOuUrl);
}

bool LancadorSistema::iniciarDesanexado(const QString& programa, const QStringList& argumentos,
                                        const QString& pastaDeTrabalho) {
    // Arguments go to the program one by one, never through a shell, so their text cannot run anything.
    return QProcess::startDetached(programa, argumentos, pastaDeTrabalho);
}

int LancadorSistema::executarEAguardar(const QString& programa, const QStringList& argumentos,
                                       const QString& pastaDeTrabalho) {
    QProcess processo;
    processo.setProgram(programa);
    processo.setArguments(argumentos);
    if (!pastaDeTrabalho.isEmpty())
        processo.setWorkingDirectory(pastaDeTrabalho);
    // Nobody reads the program's output: kept, it would pile up in memory for as long as it runs.
    processo.setStandardOutputFile(QProcess::nullDevice());
    processo.setStandardErrorFile(QProcess::nullDevice());
    processo.start();
    if (!processo.waitForStarted(-1))
        return -1;
    processo.waitForFinished(-1);
    if (processo.exitStatus() != QProcess::NormalExit)
        return -1;
    return processo.exitCode();
}

void LancadorSistema::reiniciarPrograma() {
    const QStringList argumentos = QCoreApplication::arguments().mid(1);
    if (!iniciarDesanexado(QCoreApplication::applicationFilePath(), argumentos, QDir::currentPath()))
        return;
    QCoreApplication::quit();
}

QString LancadorSistema::nomeDoComputador() {
    return QSysInfo::machineHostName().left(255);
}

bool LancadorSistema::internetDisponivel() {
    return anyReachable(m_enderecosInternet, m_tempoDeVerificacaoMs);
}
