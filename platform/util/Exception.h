#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one base of every failure the system raises: the message is the Portuguese text the user sees.
class Exception : public std::exception {
public:
    explicit Exception(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8()) {}

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The message of any failure as the user reads it: our own text as it is, any other exception's
// text read as UTF-8 (every library we call reports in UTF-8 or ASCII).
inline QString mensagemDe(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

// A text that should hold a number does not: the runtime's conversion failure.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The base of the fiscal-document layers' failures.
class EFiscalException : public Exception {
public:
    using Exception::Exception;
};
