#include "SenhaEmbaralhada.h"

#include <QTime>

namespace {

QByteArray embaralhar(const QByteArray& dados, const QByteArray& chave) {
    QByteArray out = dados;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char k = chave[i % chave.size()];
        // A byte equal to its key byte stays as it is, so no byte ever becomes zero.
        if (out[i] != k)
            out[i] = static_cast<char>(out[i] ^ k);
    }
    return out;
}

} // namespace

QString SenhaEmbaralhada::texto() const {
    return m_chave.isEmpty() ? QString() : QString::fromUtf8(embaralhar(m_guardada, m_chave));
}

bool SenhaEmbaralhada::definir(const QString& senha) {
    const QByteArray plain = senha.toUtf8();
    if (!m_chave.isEmpty() && embaralhar(plain, m_chave) == m_guardada)
        return false;
    m_chave = QTime::currentTime().toString(QStringLiteral("HHmmsszzz")).toLatin1();
    m_guardada = embaralhar(plain, m_chave);
    return true;
}
