// The "fintel" dialect (fintelISS, layouts 2.00 and 2.02): SOAP 1.1, text/xml, the client
// certificate, the action "<service namespace>/ConsultarNfseServicoPrestado"; web:cabecalho and
// web:xml of web:ConsultarNfseServicoPrestado carry, as escaped text, the header record and the
// ABRASF 2 services-rendered query, both in one namespace (the ABRASF one, the municipality's own,
// or none). The answer document, with xsi:nil marking absent values, travels escaped inside
// ConsultarNfseServicoPrestadoResult.
#include "Conferencia.h"
#include "Dialeto.h"

#include "XmlDoc.h"

namespace nfse_standin {

namespace {

constexpr char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kFintel[] = "http://iss.fintel.com.br/ws";
constexpr char kXsi[] = "http://www.w3.org/2001/XMLSchema-instance";

// ler checks the transport, then the SOAP parts, then the texts inside them through conferir, and
// refuses with the first reason found. Answers run the other way: notas, roteiro, erros and vazia
// each build a whole document through resposta, and corpo wraps it as the SOAP result. The class
// keeps no state, so one const object can serve every request.
class Fintel : public Dialeto {
public:
    bool ler(const httplib::Request& req, Pedido& pedido, Recusa& recusa) const override {
        const QString tipo = QString::fromStdString(req.get_header_value("Content-Type"));
        QString acao = QString::fromStdString(req.get_header_value("SOAPAction"));
        // The action may arrive with or without quotes; dropping them lets both forms compare
        // equal below.
        acao.remove(u'"');
        if (!tipo.startsWith(QLatin1String("text/xml")) ||
            acao != QLatin1String(kFintel) + QStringLiteral("/ConsultarNfseServicoPrestado")) {
            recusa = {500, QStringLiteral("SOAP 1.1 exige text/xml e a SOAPAction da operação")};
            return false;
        }
        QStringList textos;
        QString servico;
        QString motivo =
            lerPartes(QByteArray::fromStdString(req.body), kSoap11, "ConsultarNfseServicoPrestado",
                      {QStringLiteral("cabecalho"), QStringLiteral("xml")}, textos, servico, kFintel);
        if (motivo.isEmpty() && servico != QLatin1String(kFintel))
            motivo = QStringLiteral("Namespace do serviço desconhecido: ") + servico;
        // value() gives an empty string for an index out of range, so a missing part ends as a
        // refusal in conferir, not as an out-of-bounds read.
        if (motivo.isEmpty())
            motivo = conferir(textos.value(0), textos.value(1));
        if (!motivo.isEmpty()) {
            recusa = {500, motivo};
            return false;
        }
        // The service answers the whole period: the number the query always carries with it does
        // not narrow the notes.
        static const QRegularExpression numero(QStringLiteral("<NumeroNfse>[^<]*</NumeroNfse>"));
        // Filtro::de takes a lone NumeroNfse as both ends of the range: with 1 left in place,
        // numeroIni and numeroFin would both be 1 and aceita would drop note 2. The removal comes
        // after conferir, which has seen the text as sent.
        pedido.mensagem = textos.value(1);
        pedido.mensagem.remove(numero);
        return true;
    }
    QString notas(const QList<NotaFixture>& notas, const Pedido& pedido) const override {
        QString lista;
        for (const NotaFixture& n : notas) {
            QString comp = compNfseAbrasf2(n, pedido.municipio);
            // The replacement acts on each closing Numero tag of the rendered note. The xsi prefix
            // it uses is bound on the root that resposta writes, so this fragment is not valid
            // without that root.
            comp.replace(QStringLiteral("</Numero>"),
                         QStringLiteral("</Numero><OutrasInformacoes xsi:nil=\"true\"/>"));
            lista += comp;
        }
        return resposta(QStringLiteral("<ListaNfse>") + lista + QStringLiteral("</ListaNfse>"));
    }
    QString roteiro(const QString& nome, const QList<NotaFixture>& notas,
                    const Pedido& pedido) const override {
        QString lista;
        // When paginaSemFim returns false the result is a null string. Otherwise its list is
        // wrapped as built, without the nil element that notas adds.
        if (!paginaSemFim(nome, notas, pedido, lista))
            return QString();
        return resposta(QStringLiteral("<ListaNfse>") + lista + QStringLiteral("</ListaNfse>"));
    }
    QString erros() const override { return resposta(listaMensagemRetornoAbrasf1()); }
    QString vazia() const override { return resposta(QStringLiteral("<ListaNfse/>")); }
    QString corpo(const QString& mensagem) const override {
        // The document starts with its own XML declaration, which may not stand in the middle of
        // an envelope; escaping it once turns it into text that the client unescapes and parses
        // separately.
        return QStringLiteral("<ConsultarNfseServicoPrestadoResponse xmlns=\"") + QLatin1String(kFintel) +
               QStringLiteral("\"><ConsultarNfseServicoPrestadoResult>") + mensagem.toHtmlEscaped() +
               QStringLiteral("</ConsultarNfseServicoPrestadoResult></ConsultarNfseServicoPrestadoResponse>");
    }

private:
    // The header record of version 2.02 and the query with its period, in the same namespace.
    static QString conferir(const QString& cabecalho, const QString& mensagem) {
        // A text that does not parse becomes a null node, so malformed XML gets the same refusal
        // as a wrong root element.
        const xml::Document c = xml::Document::parse(cabecalho.toUtf8());
        const xml::Node cab = c ? c.root() : xml::Node();
        const xml::Document m = xml::Document::parse(mensagem.toUtf8());
        const xml::Node msg = m ? m.root() : xml::Node();
        if (!cab || cab.localName() != "cabecalho" || cab.attribute("versao") != u"2.02" ||
            cab.find("versaoDados").text() != u"2.02")
            return QStringLiteral("Cabeçalho 2.02 esperado");
        if (!msg || msg.localName() != "ConsultarNfseServicoPrestadoEnvio")
            return QStringLiteral("ConsultarNfseServicoPrestadoEnvio esperado");
        // The checks above compare local names, so prefixes do not matter there; here the two
        // roots only have to share a namespace, whichever it is.
        if (cab.namespaceUri() != msg.namespaceUri())
            return QStringLiteral("Cabeçalho e mensagem em namespaces diferentes");
        const xml::Node periodo = msg.find("PeriodoEmissao");
        // Both dates must exist in the calendar: 2024-02-30 is refused. Their order is not
        // compared here.
        if (!periodo || !QDate::fromString(periodo.find("DataInicial").text(), Qt::ISODate).isValid() ||
            !QDate::fromString(periodo.find("DataFinal").text(), Qt::ISODate).isValid())
            return QStringLiteral("PeriodoEmissao com as duas datas esperado");
        return QString();
    }
    static QString resposta(const QString& conteudo) {
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><ConsultarNfseServicoPrestadoResposta "
                   "xmlns=\"http://www.abrasf.org.br/nfse.xsd\" xmlns:xsi=\"") +
               QLatin1String(kXsi) + QStringLiteral("\">") + conteudo +
               QStringLiteral("</ConsultarNfseServicoPrestadoResposta>");
    }
};

} // namespace

const Dialeto& dialetoFintel() {
    static const Fintel d;
    return d;
}

} // namespace nfse_standin
