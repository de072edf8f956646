#include "Registro.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString oculto = QStringLiteral("***");

// Key names whose values are secrets, however they are spelt around them ("SENHA", "KVUSU_SENHA",
// "SenhaCertificado", "password", "proxyPassword", "ChaveCriptografia", "secret").
const QString nomeSecreto =
    QStringLiteral(R"([A-Za-z0-9_.\-]*(?:senha|password|passwd|pwd|secret|segredo|chavecriptografia|)"
                   R"(apikey|api_key|token)[A-Za-z0-9_.\-]*)");

struct Regra {
    QRegularExpression padrao;
    QString troca;
};

const std::vector<Regra>& regras() {
    static const std::vector<Regra> todas = [] {
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        std::vector<Regra> r;
        // A whole header line: nothing after the name of an authorization header is safe.
        r.push_back(
            {QRegularExpression(QStringLiteral(R"(((?:proxy-)?authorization\s*[:=]\s*)[^\r\n]*)"), ci),
             QStringLiteral("\\1") + oculto});
        r.push_back({QRegularExpression(QStringLiteral(R"(\b(basic|bearer)\s+[A-Za-z0-9+/=._~\-]{4,})"), ci),
                     QStringLiteral("\\1 ") + oculto});
        // JSON member: "senha": "value" (escaped quotes inside the value included).
        r.push_back({QRegularExpression(
                         QStringLiteral("(\"%1\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\"").arg(nomeSecreto), ci),
                     QStringLiteral("\\1\"") + oculto + u'"'});
        // JSON member with a bare value: "senha": 1234.
        r.push_back(
            {QRegularExpression(QStringLiteral("(\"%1\"\\s*:\\s*)[^\\s,}\"\\]]+").arg(nomeSecreto), ci),
             QStringLiteral("\\1") + oculto});
        // key=value / key: value, quoted or not (INI lines, query strings, messages).
        r.push_back(
            {QRegularExpression(
                 QStringLiteral("(\\b%1\\s*[=:]\\s*)(?:'[^']*'|\"[^\"]*\"|[^\\s&;,]+)").arg(nomeSecreto), ci),
             QStringLiteral("\\1") + oculto});
        // The password of an address: scheme://user:password@host.
        r.push_back(
            {QRegularExpression(QStringLiteral(R"((\b[a-z][a-z0-9+.\-]*://[^/\s:@]*:)[^@\s/]*@)"), ci),
             QStringLiteral("\\1") + oculto + u'@'});
        // Certificate and key bytes travel as long Base64 runs; no message of ours holds one.
        r.push_back({QRegularExpression(QStringLiteral(R"([A-Za-z0-9+/]{64,}={0,2})")),
                     QStringLiteral("[dados binários omitidos]")});
        return r;
    }();
    return todas;
}

} // namespace

QString ocultarSegredos(const QString& texto) {
    // Raw bytes (a PFX or key file read as text) show as non-printable characters; none of their
    // content is safe to keep, readable fragments included.
    for (const QChar c : texto)
        if (!(c == u'\r' || c == u'\n' || c == u'\t' || c.isPrint()) || c == QChar::ReplacementCharacter)
            return QStringLiteral("[dados binários omitidos]");
    QString s = texto;
    for (const Regra& r : regras())
        s.replace(r.padrao, r.troca);
    return s;
}

void IRegistro::registrar(NivelRegistro nivel, const QString& origem, const QString& texto) {
    const char* nome = nivel == NivelRegistro::Erro    ? "ERRO"
                       : nivel == NivelRegistro::Aviso ? "AVISO"
                                                       : "INFO";
    QString corpo = ocultarSegredos(origem) + QStringLiteral(": ") + ocultarSegredos(texto);
    // One event, one line: a multi-line server answer must not pass for several events.
    corpo.replace(QLatin1String("\r\n"), QLatin1String(" | "));
    corpo.replace(u'\r', QLatin1String(" | "));
    corpo.replace(u'\n', QLatin1String(" | "));
    gravarLinha(QLatin1String(nome) + u' ' + corpo);
}

IRegistro& registroNulo() {
    static RegistroNulo nulo;
    return nulo;
}

RegistroArquivo::RegistroArquivo(QString caminho)
    : m_caminho(std::move(caminho)) {}

void RegistroArquivo::gravarLinha(const QString& linha) {
    const std::lock_guard lock(m_mutex);
    QDir().mkpath(QFileInfo(m_caminho).absolutePath());
    QFile f(m_caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    f.write((QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' + linha + u'\n').toUtf8());
}
