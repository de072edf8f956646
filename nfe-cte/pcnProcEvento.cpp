#include "pcnProcEvento.h"

#include <QRegularExpression>

QString ElementoDoTexto(const QString& xml, const QString& nome, int n) {
    const QRegularExpression abre(
        QStringLiteral("<(?:[\\w.-]+:)?%1(?:\\s[^>]*)?(/?)>").arg(QRegularExpression::escape(nome)));
    const QRegularExpression fecha(
        QStringLiteral("</(?:[\\w.-]+:)?%1\\s*>").arg(QRegularExpression::escape(nome)));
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
