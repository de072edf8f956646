/*
 * Turns a program's arguments into values in the caller's own variables. Each registration method
 * stores a name, whether a value follows, and a lambda that stores the value, after checking it
 * where there is a rule; parse then walks the arguments and calls the matching lambda. A lambda
 * answers with an empty string when it took the value and with the reason when it did not. Targets
 * are held by reference, so they must still exist when parse runs, and options must be registered
 * before it.
 */
#include "CommandLine.h"

#include <QRegularExpression>

#include <iostream>

namespace standin {

void CommandLine::text(const char* name, QString& target) {
    m_options.push_back({QLatin1String(name), true, [&target](const QString& v) {
                             target = v;
                             return QString();
                         }});
}

void CommandLine::number(const char* name, int& target, int min, int max) {
    m_options.push_back(
        {QLatin1String(name), true, [&target, min, max](const QString& v) {
             // Digits only, optionally signed: " 12", "0x1f" or "1e3" are mistakes, not numbers.
             static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]{1,10}$"));
             // At most ten digits always fit a qlonglong, so the range test sees the true number:
             // with a max of 65535, "4294967297" is refused instead of wrapping to 1 in an int.
             bool ok = whole.match(v).hasMatch();
             const qlonglong n = ok ? v.toLongLong(&ok) : 0;
             if (!ok || n < min || n > max)
                 return QStringLiteral("must be a whole number from %1 to %2").arg(min).arg(max);
             target = static_cast<int>(n);
             return QString();
         }});
}

void CommandLine::choice(const char* name, QString& target, const QStringList& allowed) {
    // The list is captured by copy because the lambda outlives this call; the target stays a
    // reference.
    m_options.push_back({QLatin1String(name), true, [&target, allowed](const QString& v) {
                             if (!allowed.contains(v))
                                 return QStringLiteral("must be one of: ") +
                                        allowed.join(QLatin1String(", "));
                             target = v;
                             return QString();
                         }});
}

void CommandLine::list(const char* name, QStringList& target) {
    m_options.push_back({QLatin1String(name), true, [&target](const QString& v) {
                             // Appends, so a repeated option adds up, whereas a repeated text
                             // option keeps just the last value.
                             target << v;
                             return QString();
                         }});
}

void CommandLine::flag(const char* name, bool& target) {
    m_options.push_back({QLatin1String(name), false, [&target](const QString&) {
                             target = true;
                             return QString();
                         }});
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
        // Takes the next argument whatever it looks like, even with leading dashes; the increment
        // keeps the loop from reading it again as an option.
        const QString value = arguments[++i];
        if (const QString refusal = option->set(value); !refusal.isEmpty()) {
            std::cerr << m_program << ": " << a.toStdString() << " \"" << value.toStdString()
                      << "\": " << refusal.toStdString() << "\n";
            return 2;
        }
    }
    return -1;
}

} // namespace standin
