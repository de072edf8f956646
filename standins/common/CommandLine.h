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
    void number(const char* name, int& target);
    void list(const char* name, QStringList& target);
    void flag(const char* name, bool& target);

    // Reads the arguments (the program's name first). Returns the exit code when the program
    // should stop now (help shown: 0; a bad option: 2), or -1 to go on.
    int parse(const QStringList& arguments) const;

private:
    struct Option {
        QString name;
        bool takesValue;
        std::function<void(const QString&)> set;
    };
    const char* m_program;
    const char* m_usage;
    std::vector<Option> m_options;
};

} // namespace standin
