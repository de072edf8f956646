#include "pcnProcEvento.h"

#include <QHash>
#include <QRegularExpression>

#include <mutex>

namespace {

struct Marcas {
    QRegularExpression abre;
    QRegularExpression fecha;
};

// The expressions that find an element's tags, compiled once per element name: the same few names
// are looked for in every answer of a run, from every worker thread. Copies share the compiled form.
Marcas marcasDe(const QString& nome) {
    static std::mutex mutex;
    static QHash<QString, Marcas> compiladas;
    const std::lock_guard lock(mutex);
    if (const auto it = compiladas.constFind(nome); it != compiladas.constEnd())
        return *it;
    Marcas m{
        QRegularExpression(
            QStringLiteral("<(?:[\\w.-]+:)?%1(?:\\s[^>]*)?(/?)>").arg(QRegularExpression::escape(nome))),
        QRegularExpression(QStringLiteral("</(?:[\\w.-]+:)?%1\\s*>").arg(QRegularExpression::escape(nome)))};
    // Compiled here, under the lock, rather than by the first match on some thread.
    m.abre.optimize();
    m.fecha.optimize();
    // Names come from the code, a few dozen at most; a caller passing ever new ones only starts over.
    if (compiladas.size() >= 256)
        compiladas.clear();
    compiladas.insert(nome, m);
    return m;
}

} // namespace

QString ElementoDoTexto(const QString& xml, const QString& nome, int n) {
    const auto [abre, fecha] = marcasDe(nome);
    qsizetype desde = 0;
    for (int i = 1;; ++i) {
        const auto m = abre.match(xml, desde);
        if (!m.hasMatch())
            return QString();
        qsizetype fim = m.capturedEnd();
        if (m.captured(1).isEmpty()) {
            const auto f = fecha.match(xml, m.capturedEnd());
            if (!f.hasMatch())
                return QString();
            fim = f.capturedEnd();
        }
        if (i == n)
            return xml.mid(m.capturedStart(), fim - m.capturedStart());
        desde = fim;
    }
}

QString MontarProcEvento(const QString& raiz, const QString& elementoEvento, const QString& elementoRetorno,
                         const QString& versao, const QString& nameSpace, const QString& eventoAssinado,
                         const QString& infEventoResposta) {
    const QString infEvento = ElementoDoTexto(eventoAssinado, QStringLiteral("infEvento"));
    const QString assinatura = ElementoDoTexto(eventoAssinado, QStringLiteral("Signature"));
    if (infEvento.isEmpty() || assinatura.isEmpty() || infEventoResposta.isEmpty())
        return QString();
    const QString v = QStringLiteral(" versao=\"%1\"").arg(versao);
    return u'<' + raiz + v + QStringLiteral(" xmlns=\"") + nameSpace + QStringLiteral("\">") + u'<' +
           elementoEvento + v + u'>' + infEvento + assinatura + QStringLiteral("</") + elementoEvento + u'>' +
           u'<' + elementoRetorno + v + u'>' + infEventoResposta + QStringLiteral("</") + elementoRetorno +
           u'>' + QStringLiteral("</") + raiz + u'>';
}
