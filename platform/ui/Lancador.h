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
    virtual QString nomeDoComputador() = 0;
    // Whether one of the installation's check addresses takes a connection; it can take seconds.
    virtual bool internetDisponivel() = 0;
};

class LancadorSistema : public ILancador {
public:
    bool abrirDocumento(const QString& caminhoOuUrl) override;
    bool iniciarDesanexado(const QString& programa, const QStringList& argumentos,
                           const QString& pastaDeTrabalho) override;
    int executarEAguardar(const QString& programa, const QStringList& argumentos,
                          const QString& pastaDeTrabalho) override;
    void reiniciarPrograma() override;
    QString nomeDoComputador() override;
    bool internetDisponivel() override;
};
