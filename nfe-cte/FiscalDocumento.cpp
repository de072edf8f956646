#include "FiscalDocumento.h"

#include <QRegularExpression>

QString fiscaldoc::ConteudoDoElemento(const QString& resposta, std::initializer_list<const char*> nomes) {
    for (const char* nome : nomes) {
        const QRegularExpression abre(
            QStringLiteral("<(?:[\\w.-]+:)?%1(?:\\s[^>]*)?>").arg(QLatin1String(nome)),
            QRegularExpression::CaseInsensitiveOption);
        const auto m = abre.match(resposta);
        if (!m.hasMatch())
            continue;
        const QRegularExpression fecha(QStringLiteral("</(?:[\\w.-]+:)?%1\\s*>").arg(QLatin1String(nome)),
                                       QRegularExpression::CaseInsensitiveOption);
        const auto f = fecha.match(resposta, m.capturedEnd());
        if (!f.hasMatch())
            continue;
        return resposta.mid(m.capturedEnd(), f.capturedStart() - m.capturedEnd()).trimmed();
    }
    return QString();
}
