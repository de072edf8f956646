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
