#include "CommandLine.h"

#include <iostream>

namespace standin {

void CommandLine::text(const char* name, QString& target) {
    m_options.push_back({QLatin1String(name), true, [&target](const QString& v) { target = v; }});
}

void CommandLine::number(const char* name, int& target) {
    m_options.push_back({QLatin1String(name), true, [&target](const QString& v) { target = v.toInt(); }});
}

void CommandLine::list(const char* name, QStringList& target) {
    m_options.push_back({QLatin1String(name), true, [&target](const QString& v) { target << v; }});
}

void CommandLine::flag(const char* name, bool& target) {
    m_options.push_back({QLatin1String(name), false, [&target](const QString&) { target = true; }});
}

int CommandLine::parse(const QStringList& arguments) const {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::cout << m_usage;
            return 0;
        }
        const Option* option = nullptr;
        for (const Option& o : m_options)
            if (o.name == a)
                option = &o;
        if (!option) {
            std::cerr << m_program << ": unknown option " << a.toStdString() << "\n" << m_usage;
            return 2;
        }
        if (!option->takesValue) {
            option->set(QString());
            continue;
        }
        if (i + 1 >= arguments.size()) {
            std::cerr << m_program << ": " << a.toStdString() << " needs a value\n";
            return 2;
        }
        option->set(arguments[++i]);
    }
    return -1;
}

} // namespace standin
