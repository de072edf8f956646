// The "betha" dialect (Betha, layout 1.00): SOAP 1.1, text/xml with an empty SOAPAction and the
// client certificate; the Body holds the query itself, its root ns3:ConsultarNfseEnvio in the Betha
// namespace and every element inside it unprefixed and in no namespace. The answer is
// ConsultarNfseResposta as plain markup in the Body, written with the ns2: prefix Betha uses.
#include "Conferencia.h"
#include "Dialeto.h"

#include "XmlDoc.h"

namespace nfse_standin {

namespace {

constexpr char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kBetha[] = "http://www.betha.com.br/e-nota-contribuinte-ws";

// Whether every element under `no` is in no namespace.
bool semNamespace(const xml::Node& no) {
    // Looks at the descendants and not at `no` itself, which lets the ns3: root pass. Text nodes
    // are skipped, and the first element found in a namespace ends the search.
    for (xml::Node f = no.firstChild(); f; f = f.next())
        if (f.isElement() && (!f.namespaceUri().isEmpty() || !semNamespace(f)))
            return false;
    return true;
}

class Betha : public Dialeto {
public:
    // Four checks, from the outside in: the headers, the parsed structure, the raw text of the
    // message, and the values of the query. Later ones rely on nodes the earlier ones found. Each
    // refusal has status 500, the one SOAP 1.1 over HTTP uses for faults.
    bool ler(const httplib::Request& req, Pedido& pedido, Recusa& recusa) const override {
        const QString tipo = QString::fromStdString(req.get_header_value("Content-Type"));
        QString acao = QString::fromStdString(req.get_header_value("SOAPAction"));
        // A SOAPAction sent as a pair of quotes counts as empty, and so does a missing header.
        acao.remove(u'"');
        if (!tipo.startsWith(QLatin1String("text/xml")) || !acao.isEmpty()) {
            recusa = {500, QStringLiteral("SOAP 1.1 exige text/xml e SOAPAction vazia")};
            return false;
        }
        const QByteArray corpo = QByteArray::fromStdString(req.body);
        const xml::Document doc = xml::Document::parse(corpo);
        // Failed parsing leaves a null node here, and each step below passes it on, so a single
        // condition can refuse every malformed case.
        const xml::Node raiz = doc ? doc.root() : xml::Node();
        xml::Node body = raiz ? raiz.firstChild() : xml::Node();
        while (body && !(body.isElement() && body.localName() == "Body"))
            body = body.next();
        // Skips whitespace and comments between Body and its first element.
        xml::Node mensagem = body ? body.firstChild() : xml::Node();
        while (mensagem && !mensagem.isElement())
            mensagem = mensagem.next();
        // Namespaces are compared by URI, whatever the prefixes; the prefix itself is checked on
        // the text further down.
        if (!raiz || raiz.localName() != "Envelope" || raiz.namespaceUri() != kSoap11 || !body ||
            body.localName() != "Body" || !mensagem || mensagem.localName() != "ConsultarNfseEnvio" ||
            mensagem.namespaceUri() != kBetha) {
            recusa = {500, QStringLiteral("Body deve conter ConsultarNfseEnvio no namespace da Betha")};
            return false;
        }
        const QString texto = QString::fromUtf8(corpo);
        // The message is cut from the raw text because the parsed nodes are not compared by
        // prefix. Only the literal soapenv: prefix is found; another one leaves the message empty,
        // and the next check refuses it.
        const qsizetype de = texto.indexOf(QLatin1String("<soapenv:Body>"));
        const qsizetype ate = texto.indexOf(QLatin1String("</soapenv:Body>"));
        // 14 is the length of the opening Body tag. With it at 100 and the closing tag at 400, the
        // message is the 286 characters from 114 on.
        pedido.mensagem = de < 0 || ate < 0 ? QString() : texto.mid(de + 14, ate - de - 14);
        // The ns3: element has to follow the Body tag directly, with no space between, and declare
        // its namespace as its first attribute.
        if (!pedido.mensagem.startsWith(QLatin1String("<ns3:ConsultarNfseEnvio xmlns:ns3=\"")) ||
            !semNamespace(mensagem)) {
            recusa = {500,
                      QStringLiteral("ConsultarNfseEnvio deve vir como ns3: e seus elementos sem namespace")};
            return false;
        }
        // An empty reason means that the query passed.
        const QString motivo = conferirConsultaSemNamespace(mensagem);
        if (!motivo.isEmpty()) {
            recusa = {500, motivo};
            return false;
        }
        return true;
    }
    QString notas(const QList<NotaFixture>& notas, const Pedido& pedido) const override {
        QString lista;
        // Betha shares the ABRASF 1 note layout; resposta() adds the prefix afterwards.
        for (const NotaFixture& n : notas)
            lista += compNfseAbrasf1(n, pedido.municipio);
        return resposta(QStringLiteral("<ListaNfse>") + lista + QStringLiteral("</ListaNfse>"));
    }
    QString erros() const override { return resposta(listaMensagemRetornoAbrasf1()); }
    QString vazia() const override { return resposta(QString()); }
    QString corpo(const QString& mensagem) const override { return mensagem; }

private:
    // The Prestador's 14-digit Cnpj, then the dates as yyyy-mm-dd when a period is given.
    static QString conferirConsultaSemNamespace(const xml::Node& mensagem) {
        // A query without a Prestador leaves `cnpj` empty and fails the pattern, as does a number
        // written with dots and dashes.
        const xml::Node prestador = mensagem.find("Prestador");
        const QString cnpj = prestador ? prestador.find("Cnpj").text() : QString();
        static const QRegularExpression catorze(QStringLiteral("^\\d{14}$"));
        if (!catorze.match(cnpj).hasMatch())
            return QStringLiteral("Cnpj do Prestador inválido: ") + cnpj;
        // The period is optional, but once given both of its dates must exist in the calendar: a
        // February 30th is refused.
        if (const xml::Node periodo = mensagem.find("PeriodoEmissao")) {
            for (const char* nome : {"DataInicial", "DataFinal"})
                if (!QDate::fromString(periodo.find(nome).text(), Qt::ISODate).isValid())
                    return QStringLiteral("Data inválida em ") + QLatin1String(nome);
        }
        return QString();
    }
    static QString resposta(const QString& conteudo) {
        // Only the content goes through prefixar(), since the root is written with its prefix and
        // the declaration of ns2 already in place.
        return QStringLiteral("<ns2:ConsultarNfseResposta xmlns:ns2=\"") + QLatin1String(kBetha) +
               QStringLiteral("\">") + prefixar(conteudo, QStringLiteral("ns2")) +
               QStringLiteral("</ns2:ConsultarNfseResposta>");
    }
};

} // namespace

const Dialeto& dialetoBetha() {
    // One object without fields, created at the first call, serves all requests.
    static const Betha d;
    return d;
}

} // namespace nfse_standin
