#pragma once

#include <QString>

#include <memory>
#include <mutex>

// How grave a logged event is.
enum class NivelRegistro { Info, Aviso, Erro };

// The program's log: lines of text, each passed through ocultarSegredos before it is written, so a
// password, certificate password, Authorization header or certificate bytes caught in a message or
// a server answer never reach the log. There is no entry point for a credential itself: callers
// hand over the text of what happened, never the secret that was used.
class IRegistro {
public:
    virtual ~IRegistro() = default;

    // `origem` names the part of the program that speaks ("TRestEntityTarvelin.getID").
    void registrar(NivelRegistro nivel, const QString& origem, const QString& texto);

protected:
    // One finished line, already free of secrets.
    virtual void gravarLinha(const QString& linha) = 0;
};

// Writes nothing: the log of a program (or test) that keeps none.
class RegistroNulo final : public IRegistro {
protected:
    void gravarLinha(const QString&) override {}
};

// Appends each line, time-stamped, to a text file (created owner-only: it may carry server answers).
// Safe from any thread. A file that cannot be written loses the line, never the caller's work.
class RegistroArquivo final : public IRegistro {
public:
    explicit RegistroArquivo(QString caminho);
    const QString& caminho() const { return m_caminho; }

protected:
    void gravarLinha(const QString& linha) override;

private:
    QString m_caminho;
    std::mutex m_mutex;
};

// The text with every secret it may carry replaced by "***": values of keys that name a password
// or secret ("Senha=...", "password: ...", "\"senha\":\"...\"", "KVUSU_SENHA=..."), the rest of an
// Authorization or Proxy-Authorization header line, "Basic"/"Bearer" credentials, the password of a
// user:password@ address and long Base64 runs (certificate and key bytes). A text holding
// non-printable characters is raw bytes and is replaced whole.
QString ocultarSegredos(const QString& texto);

// A log for code given none: writes nothing.
IRegistro& registroNulo();
// `registro` when given, else the log that writes nothing.
inline IRegistro& registroOuNulo(const std::shared_ptr<IRegistro>& registro) {
    return registro ? *registro : registroNulo();
}
