/*
 * Turns the mail account and the fields set on the object into one SMTP message and sends it.
 * `EnviarEmail` checks the host, lets `mensagem` build the message and passes both to sendSmtp.
 * `mensagem` splits and checks the addresses, chooses between the verification page and the given
 * body, and gathers the attachments. A missing host, an invalid address or an unusable site raises
 * Exception before sendSmtp is called.
 */
#include "cSendEmail.h"

#include "Exception.h"

#include <QFileInfo>
#include <QUrl>

namespace {

// Text inserted into the HTML: a name or address never becomes markup.
QString escaparHtml(const QString& texto) {
    // One pass over the source text keeps the ampersand of an inserted entity from being escaped
    // again. Text that is already escaped must not come through here, or it would be escaped
    // twice.
    QString out;
    out.reserve(texto.size());
    for (const QChar ch : texto) {
        switch (ch.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\'':
            out += QStringLiteral("&#39;");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

// Blank parts are dropped, so three parts with one blank give two addresses and an empty text
// gives an empty list. A single invalid address rejects the whole list.
QStringList listaDeEnderecos(const QString& texto) {
    QStringList out;
    for (const QString& parte : texto.split(QLatin1Char(','))) {
        const QString endereco = parte.trimmed();
        if (endereco.isEmpty())
            continue;
        if (!enderecoEmailValido(endereco))
            throw Exception(QStringLiteral("Erro. E-Mail inválido. Verifique!"));
        out << endereco;
    }
    return out;
}

} // namespace

// Sender, server, user and password are copied into fields of their own, and sending uses those
// copies. Port, CA file, read timeout and site are still taken from `m_conta`.
TSendEmail::TSendEmail(const ContaEmail& conta)
    : EmailRemetente(conta.remetente)
    , Servidor(conta.servidor)
    , Usuario(conta.usuario)
    , Senha(conta.senha)
    , m_conta(conta) {}

// There is no default label, so a compiler can warn about a new enumerator that has no case; a
// value without one becomes plain text.
QString TSendEmail::MimeType(TMime mime) {
    switch (mime) {
    case TMime::mmPdf:
        return QStringLiteral("application/pdf");
    case TMime::mmhtml:
        return QStringLiteral("text/html");
    case TMime::mmTxt:
        break;
    }
    return QStringLiteral("text/plain");
}

QStringList TSendEmail::CorpoEmailVerificacaoRegistro() const {
    QString site = m_conta.site.trimmed();
    // The paths added below start with their own slash, so the slashes at the end of the site go
    // first.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    const QUrl url(site, QUrl::StrictMode);
    // The link carries the account's token: it goes only to the firm's site over https.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw Exception(
            QStringLiteral("Erro. O endereço do site (https) não está configurado na instalação."));
    const QString s = escaparHtml(site);
    const QString nome = escaparHtml(NomeDestinatario);
    const QString email = escaparHtml(EmailDestinatario);
    // Two encodings apply in order. The address and the hash are percent-encoded for the query, a
    // "+" becoming "%2B", and the finished link is HTML-escaped once when it enters the href. It
    // therefore starts from `site`, not from the already escaped `s`.
    const QString link = site + QStringLiteral("/inc/verify.php?email=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(EmailDestinatario)) +
                         QStringLiteral("&hash=") + QString::fromLatin1(QUrl::toPercentEncoding(Hash));
    // Fills both %1 places of the account paragraph. The three values go in through one arg()
    // call, which replaces them in a single pass, so a name containing "%1" is not expanded.
    const QString tracos(36, QLatin1Char('-'));
    return {
        QStringLiteral("<!DOCTYPE html>"),
        QStringLiteral("<html lang=\"pt-BR\">"),
        QStringLiteral("<head>"),
        QStringLiteral("<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">"),
        QStringLiteral(
            "<meta charset=\"utf-8\" name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
        QStringLiteral("<link rel=\"stylesheet\" href=\"%1/bootstrap3/css/bootstrap.min.css\">").arg(s),
        QStringLiteral(
            "<style>body {color: #959595;} h1 {color: #FFF !important; font-size:45px !important;}</style>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        QStringLiteral("<div class=\"jumbotron\"><div class=\"container\"><img src=\"%1/img/tarvelin.png\" "
                       "alt=\"Tarvelin\"></div></div>")
            .arg(s),
        QStringLiteral("<div class=\"container\">"),
        QStringLiteral("<div class=\"row\"><div class=\"col-lg-12\">"),
        QStringLiteral("<h1><small>%1, obrigado por se cadastrar!</small></h1>").arg(nome),
        QStringLiteral(
            "<p>Sua conta foi criada, Você pode se logar com suas credenciais depois de você ativar "
            "sua conta clicando no link abaixo.</p>"),
        QStringLiteral("</div></div>"),
        QStringLiteral("<div class=\"row\"><div class=\"col-lg-12\">"),
        QStringLiteral("<h3>Dados da sua conta:</h3>"),
        QStringLiteral("<p>%1<br>Usuário:%2.<br>Nome: %3<br>%1<br></p>").arg(tracos, email, nome),
        QStringLiteral("<p><a href=\"%1\">Ativar minha conta!</a></p>").arg(escaparHtml(link)),
        QStringLiteral("</div></div>"),
        QStringLiteral("</div>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
}

SmtpMessage TSendEmail::mensagem() const {
    SmtpMessage m;
    m.fromAddress = EmailRemetente.trimmed();
    m.fromName = NomeRemetente;
    m.to = listaDeEnderecos(EmailDestinatario);
    m.cc = listaDeEnderecos(EmailCopia);
    m.bcc = listaDeEnderecos(EmailCopiaOculta);
    // The activation link names one account: the verification e-mail goes to that one address.
    if (EmailVerificacao && m.to.size() != 1)
        throw Exception(QStringLiteral("Erro. E-Mail inválido. Verifique!"));
    m.subject = TituloEmail;
    m.textPlain = TextPlain;
    // The verification page replaces the header, body and footer altogether. Otherwise the body
    // stands between the two optional lists, and a null list adds nothing.
    if (EmailVerificacao) {
        m.html = CorpoEmailVerificacaoRegistro().join(QStringLiteral("\r\n"));
    } else {
        m.html = (Cabecalho ? Cabecalho->join(QLatin1Char('\n')) : QString()) + CorpoEmail +
                 (Rodape ? Rodape->join(QLatin1Char('\n')) : QString());
    }
    // A null list means no attachments. `Mime` is one setting for the whole message, so the
    // attached files share the same content type.
    if (Anexos) {
        for (const QString& caminho : *Anexos) {
            const QFileInfo info(caminho);
            if (!info.isFile())
                continue; // a missing file is left out without a word
            m.attachments.append(
                {caminho, MimeType(Mime).toLatin1(), QStringLiteral("Arquivo Anexo: ") + info.fileName()});
        }
    }
    return m;
}

bool TSendEmail::EnviarEmail() {
    SmtpAccount conta;
    conta.host = Servidor;
    conta.port = m_conta.porta;
    conta.user = Usuario;
    conta.password = Senha;
    conta.caFile = m_conta.arquivoCA;
    conta.readTimeoutMs = m_conta.tempoLeituraMs;
    if (conta.host.trimmed().isEmpty())
        throw Exception(
            QStringLiteral("Erro. O servidor de e-mail (SMTP) não está configurado na instalação."));
    // The message is built as an argument, so its exceptions leave before sendSmtp runs. The
    // method has no false result: a failure reaches the caller only as an exception.
    sendSmtp(conta, mensagem());
    return true;
}
