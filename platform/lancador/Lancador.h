#pragma once

#include <QString>
#include <QStringList>

// What the windows ask of the operating system: open a document, start or run another program,
// start this program again, the computer's name and whether the Internet answers. Behind an
// interface so that a test can see what a window would start without starting it.
class ILancador {
public:
    virtual ~ILancador() = default;
    // Hands a file or a web address to the desktop's default opener; true when it could be started.
    virtual bool abrirDocumento(const QString& caminhoOuUrl) = 0;
    // Starts a program and does not wait for it; true when it started. An empty folder keeps ours.
    virtual bool iniciarDesanexado(const QString& programa, const QStringList& argumentos,
                                   const QString& pastaDeTrabalho) = 0;
    // Runs a program to its end and gives its exit code; -1 when it could not start or crashed.
    // It blocks the calling thread for as long as the program runs.
    virtual int executarEAguardar(const QString& programa, const QStringList& argumentos,
                                  const QString& pastaDeTrabalho) = 0;
    // Starts this program again with the arguments it was given and ends this instance; this
    // instance keeps running when the new one cannot be started.
    virtual void reiniciarPrograma() = 0;
    // The computer's network name, at most 255 characters.
    virtual QString nomeDoComputador() = 0;
    // Whether one of the check addresses takes a connection; it can take seconds.
    virtual bool internetDisponivel() = 0;
};

class LancadorSistema : public ILancador {
public:
    // The Internet check tries `enderecosInternet` (the installation's check addresses), waiting up
    // to `tempoDeVerificacaoMs` for each; without addresses it answers that there is no Internet.
    explicit LancadorSistema(QStringList enderecosInternet = {}, int tempoDeVerificacaoMs = 5000);

    bool abrirDocumento(const QString& caminhoOuUrl) override;
    bool iniciarDesanexado(const QString& programa, const QStringList& argumentos,
                           const QString& pastaDeTrabalho) override;
    int executarEAguardar(const QString& programa, const QStringList& argumentos,
                          const QString& pastaDeTrabalho) override;
    void reiniciarPrograma() override;
    QString nomeDoComputador() override;
    bool internetDisponivel() override;

private:
    QStringList m_enderecosInternet;
    int m_tempoDeVerificacaoMs;
};
