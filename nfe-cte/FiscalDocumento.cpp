#include "FiscalDocumento.h"

#include <QHash>
#include <QRegularExpression>

#include <mutex>

namespace {

struct MarcasDoElemento {
    QRegularExpression abre;
    QRegularExpression fecha;
};

// The tags of an answer's element, compiled once per element name: every request of a run looks for
// the same few names, from the worker threads of several companies. Copies share the compiled form.
MarcasDoElemento marcasDoElemento(const char* nome) {
    static std::mutex mutex;
    static QHash<QString, MarcasDoElemento> compiladas;
    const QString chave = QLatin1String(nome);
    const std::lock_guard lock(mutex);
    if (const auto it = compiladas.constFind(chave); it != compiladas.constEnd())
        return *it;
    MarcasDoElemento m{QRegularExpression(QStringLiteral("<(?:[\\w.-]+:)?%1(?:\\s[^>]*)?>").arg(chave),
                                          QRegularExpression::CaseInsensitiveOption),
                       QRegularExpression(QStringLiteral("</(?:[\\w.-]+:)?%1\\s*>").arg(chave),
                                          QRegularExpression::CaseInsensitiveOption)};
    // Compiled here, under the lock, rather than by the first match on some thread.
    m.abre.optimize();
    m.fecha.optimize();
    compiladas.insert(chave, m);
    return m;
}

} // namespace

QString fiscaldoc::ConteudoDoElemento(const QString& resposta, std::initializer_list<const char*> nomes) {
    for (const char* nome : nomes) {
        const auto [abre, fecha] = marcasDoElemento(nome);
        const auto m = abre.match(resposta);
        if (!m.hasMatch())
            continue;
        const auto f = fecha.match(resposta, m.capturedEnd());
        if (!f.hasMatch())
            continue;
        return resposta.mid(m.capturedEnd(), f.capturedStart() - m.capturedEnd()).trimmed();
    }
    return QString();
}
