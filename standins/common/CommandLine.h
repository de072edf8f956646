#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace standin {

// The options of a stand-in's command line, each bound to where its value goes.
class CommandLine {
public:
    CommandLine(const char* program, const char* usage)
        : m_program(program)
        , m_usage(usage) {}

    void text(const char* name, QString& target);
    // A whole number from `min` to `max`; anything else stops the program with a message.
    void number(const char* name, int& target, int min, int max);
    // A TCP port, 0 meaning any free one.
    void port(const char* name, int& target) { number(name, target, 0, 65535); }
    // One of the values listed.
    void choice(const char* name, QString& target, const QStringList& allowed);
    void list(const char* name, QStringList& target);
    void flag(const char* name, bool& target);

    // Reads the arguments (the program's name first). Returns the exit code when the program
    // should stop now (help shown: 0; a bad option: 2), or -1 to go on.
    int parse(const QStringList& arguments) const;

private:
    struct Option {
        QString name;
        bool takesValue;
        // Stores the value; returns why it is refused, empty when it is taken.
        std::function<QString(const QString&)> set;
    };
    const char* m_program;
    const char* m_usage;
    std::vector<Option> m_options;
};

} // namespace standin
