// The "bhiss" dialect: SOAP 1.1 with two query operations, each with its action, request element
// and message: "<service namespace>/ConsultarNfse" takes ws:ConsultarNfseRequest holding ABRASF's
// ConsultarNfseEnvio, "<service namespace>/ConsultarNfsePorFaixa" takes
// ws:ConsultarNfsePorFaixaRequest holding ConsultarNfseFaixaEnvio. The header and the message come
// as CDATA; the answer is the ConsultarNfseResposta or ConsultarNfseFaixaResposta document escaped
// inside outputXML, its accented letters written as HTML entities, as Belo Horizonte's service
// writes them.
#include "Conferencia.h"
#include "Dialeto.h"
#include "XmlDoc.h"

namespace nfse_standin {

namespace {

constexpr char kServico[] = "http://ws.bhiss.pbh.gov.br";
// The BHISS messages' namespace, not ABRASF 1.00's.
constexpr char kMensagens[] = "http://www.abrasf.org.br/nfse.xsd";

// Each operation of the service: the request element of the SOAP body, the root of the message it
// carries and the root of its answer.
struct Operacao {
    const char* nome;
    const char* envio;
    const char* resposta;
};
constexpr Operacao kOperacoes[] = {
    {"ConsultarNfse", "ConsultarNfseEnvio", "ConsultarNfseResposta"},
    {"ConsultarNfsePorFaixa", "ConsultarNfseFaixaEnvio", "ConsultarNfseFaixaResposta"},
};

const Operacao* operacao(const QString& nome) {
    for (const Operacao& o : kOperacoes)
        if (nome == QLatin1String(o.nome))
            return &o;
    return nullptr;
}

// The range message: Prestador with a 14-digit Cnpj, a Faixa of two numbers and a Pagina, all in
// the message namespace. Empty when right, else the reason.
QString conferirFaixa(const QString& mensagem) {
    const xml::Document doc = xml::Document::parse(mensagem.toUtf8());
    if (!doc)
        return QStringLiteral("Mensagem não é XML bem formado");
    const xml::Node raiz = doc.root();
    if (raiz.localName() != "ConsultarNfseFaixaEnvio" || raiz.namespaceUri() != kMensagens)
        return QStringLiteral("ConsultarNfseFaixaEnvio esperado no namespace ") + QLatin1String(kMensagens);
    static const QRegularExpression numero(QStringLiteral("^\\d{1,15}$"));
    for (const char* caminho : {"Cnpj", "NumeroNfseInicial", "NumeroNfseFinal", "Pagina"}) {
        const xml::Node n = raiz.find(caminho);
        if (!n || n.namespaceUri() != kMensagens || !numero.match(n.text()).hasMatch())
            return QStringLiteral("%1 numérico esperado").arg(QLatin1String(caminho));
    }
    return QString();
}

QString comEntidades(const QString& texto) {
    static const std::pair<char16_t, const char*> letras[] = {
        {u'á', "aacute"}, {u'Á', "Aacute"}, {u'â', "acirc"},  {u'ã', "atilde"},
        {u'à', "agrave"}, {u'é', "eacute"}, {u'É', "Eacute"}, {u'ê', "ecirc"},
        {u'í', "iacute"}, {u'ó', "oacute"}, {u'õ', "otilde"}, {u'ô', "ocirc"},
        {u'ú', "uacute"}, {u'ü', "uuml"},   {u'ç', "ccedil"}, {u'Ç', "Ccedil"}};
    QString s;
    for (QChar c : texto) {
        const char* nome = nullptr;
        for (const auto& [letra, n] : letras)
            if (c == QChar(letra))
                nome = n;
        s += nome ? u'&' + QLatin1String(nome) + u';' : QString(c);
    }
    return s;
}

QString cdata(const QString& corpo, const char* elemento) {
    const QRegularExpression re(
        QStringLiteral("<%1>\\s*<!\\[CDATA\\[(.*)\\]\\]>\\s*</%1>").arg(QLatin1String(elemento)),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::InvertedGreedinessOption);
    const auto m = re.match(corpo);
    return m.hasMatch() ? m.captured(1) : QString();
}

class Bhiss : public Dialeto {
public:
    bool ler(const httplib::Request& req, Pedido& pedido, Recusa& recusa) const override {
        const QString tipo = QString::fromStdString(req.get_header_value("Content-Type"));
        const QString acao = QString::fromStdString(req.get_header_value("SOAPAction"));
        const QString prefixo = QLatin1String(kServico) + u'/';
        const Operacao* op = acao.startsWith(prefixo) ? operacao(acao.mid(prefixo.size())) : nullptr;
        if (!tipo.startsWith(QLatin1String("text/xml")) || !op) {
            recusa = {500, QStringLiteral("SOAPAction desconhecida: ") + acao};
            return false;
        }
        // The action names the operation; its request element and message must be that
        // operation's, not another's.
        const QString corpo = QString::fromStdString(req.body);
        const QString cabecalho = cdata(corpo, "nfseCabecMsg");
        pedido.mensagem = cdata(corpo, "nfseDadosMsg");
        pedido.operacao = QLatin1String(op->nome);
        if (!corpo.contains(QStringLiteral("<ws:%1Request>").arg(QLatin1String(op->nome))) ||
            !cabecalho.contains(QLatin1String("<cabecalho"))) {
            recusa = {500, QStringLiteral("Cabeçalho e mensagem devem vir em CDATA em ws:%1Request")
                               .arg(QLatin1String(op->nome))};
            return false;
        }
        const QString motivo = op == &kOperacoes[0]
                                   ? conferirConsulta(pedido.mensagem, kMensagens, kMensagens)
                                   : conferirFaixa(pedido.mensagem);
        if (!motivo.isEmpty()) {
            recusa = {500, QLatin1String(op->nome) + QStringLiteral(": ") + motivo};
            return false;
        }
        return true;
    }
    QString notas(const QList<NotaFixture>& notas, const Pedido& pedido) const override {
        QString lista;
        for (const NotaFixture& n : notas)
            lista += compNfseAbrasf1(n, pedido.municipio);
        return resposta(QStringLiteral("<ListaNfse>") + lista + QStringLiteral("</ListaNfse>"));
    }
    QString erros() const override { return resposta(listaMensagemRetornoAbrasf1()); }
    QString vazia() const override { return resposta(QStringLiteral("<ListaNfse/>")); }
    QString daOperacao(const QString& mensagem, const Pedido& pedido) const override {
        const Operacao* op = operacao(pedido.operacao);
        if (!op || op == &kOperacoes[1])
            return mensagem;
        QString s = mensagem;
        return s.replace(QLatin1String(kOperacoes[1].resposta), QLatin1String(op->resposta));
    }
    QString corpo(const QString& mensagem) const override {
        const QString resposta = mensagem.contains(QLatin1String(kOperacoes[1].resposta))
                                     ? QStringLiteral("ConsultarNfsePorFaixaResponse")
                                     : QStringLiteral("ConsultarNfseResponse");
        return QStringLiteral("<ns:") + resposta + QStringLiteral(" xmlns:ns=\"") + QLatin1String(kServico) +
               QStringLiteral("\"><outputXML>") + comEntidades(mensagem).toHtmlEscaped() +
               QStringLiteral("</outputXML></ns:") + resposta + u'>';
    }

private:
    static QString resposta(const QString& conteudo) {
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ConsultarNfseFaixaResposta xmlns=\"") +
               QLatin1String(kMensagens) + QStringLiteral("\">") + conteudo +
               QStringLiteral("</ConsultarNfseFaixaResposta>");
    }
};

} // namespace

const Dialeto& dialetoBhiss() {
    static const Bhiss d;
    return d;
}

} // namespace nfse_standin
