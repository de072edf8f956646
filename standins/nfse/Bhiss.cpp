// The "bhiss" dialect: SOAP 1.1 with the action "<service namespace>/ConsultarNfse"; the header and
// the ConsultarNfseFaixaEnvio message come as CDATA in ws:ConsultarNfsePorFaixaRequest; the answer
// is the ConsultarNfseFaixaResposta document escaped inside outputXML, its accented letters
// written as HTML entities, as Belo Horizonte's service writes them.
#include "Dialeto.h"

namespace nfse_standin {

namespace {

constexpr char kServico[] = "http://ws.bhiss.pbh.gov.br";
constexpr char kMensagens[] = "http://www.abrasf.org.br/nfse.xsd";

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
        if (!tipo.startsWith(QLatin1String("text/xml")) ||
            acao != QLatin1String(kServico) + QStringLiteral("/ConsultarNfse")) {
            recusa = {500, QStringLiteral("SOAPAction desconhecida: ") + acao};
            return false;
        }
        const QString corpo = QString::fromStdString(req.body);
        const QString cabecalho = cdata(corpo, "nfseCabecMsg");
        pedido.mensagem = cdata(corpo, "nfseDadosMsg");
        if (!corpo.contains(QLatin1String("<ws:ConsultarNfsePorFaixaRequest>")) ||
            !cabecalho.contains(QLatin1String("<cabecalho")) ||
            !pedido.mensagem.contains(QLatin1String("ConsultarNfseFaixaEnvio"))) {
            recusa = {500, QStringLiteral("Cabeçalho e mensagem devem vir em CDATA")};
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
    QString corpo(const QString& mensagem) const override {
        return QStringLiteral("<ns:ConsultarNfsePorFaixaResponse xmlns:ns=\"") + QLatin1String(kServico) +
               QStringLiteral("\"><outputXML>") + comEntidades(mensagem).toHtmlEscaped() +
               QStringLiteral("</outputXML></ns:ConsultarNfsePorFaixaResponse>");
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
