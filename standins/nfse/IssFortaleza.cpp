// The "issfortaleza" dialect: Ginfes' version 3 header and signed query escaped in Cabecalho and
// ConsultarNfseEnvio of ns1:ConsultarNfseV3 (SOAP 1.1, empty SOAPAction), ns1 being Fortaleza's
// service namespace of the environment. The answer document, with the ns2:/tc: prefixes, comes
// escaped inside ConsultarNfseResposta, the whole envelope in Windows-1252 bytes declared as such;
// "issfortaleza-utf8" sends the same answer in UTF-8.
#include "Conferencia.h"
#include "Dialeto.h"

namespace nfse_standin {

namespace {

constexpr char kProducao[] = "http://iss.sefin.fortaleza.ce.gov.br/grpfor-iss/ServiceGinfesImplService";
constexpr char kHomologacao[] =
    "http://isshomo.sefin.fortaleza.ce.gov.br/grpfor-iss/ServiceGinfesImplService";
constexpr char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";

class IssFortaleza : public Dialeto {
public:
    explicit IssFortaleza(bool utf8)
        : m_utf8(utf8) {}

    bool ler(const httplib::Request& req, Pedido& pedido, Recusa& recusa) const override {
        return lerConsultaV03(req, "ConsultarNfseV3",
                              {QStringLiteral("Cabecalho"), QStringLiteral("ConsultarNfseEnvio")},
                              {QLatin1String(kProducao), QLatin1String(kHomologacao)}, pedido, recusa);
    }
    QString notas(const QList<NotaFixture>& notas, const Pedido& pedido) const override {
        return resposta(listaGinfesV03(notas, pedido.municipio));
    }
    QString erros() const override { return resposta(errosGinfesV03()); }
    QString vazia() const override { return resposta(QString()); }
    QString corpo(const QString& mensagem) const override {
        return QStringLiteral("<ns1:ConsultarNfseV3Response xmlns:ns1=\"") + QLatin1String(kProducao) +
               QStringLiteral("\"><ConsultarNfseResposta>") + mensagem.toHtmlEscaped() +
               QStringLiteral("</ConsultarNfseResposta></ns1:ConsultarNfseV3Response>");
    }
    // The media type names no charset: the bytes are read by the encoding the envelope declares.
    bool envelope(const QString& corpo, bool, QByteArray& bytes, std::string& tipo) const override {
        const QString texto = QStringLiteral("<?xml version=\"1.0\" encoding=\"") + codificacao() +
                              QStringLiteral("\"?><soap:Envelope xmlns:soap=\"") + QLatin1String(kSoap11) +
                              QStringLiteral("\"><soap:Body>") + corpo +
                              QStringLiteral("</soap:Body></soap:Envelope>");
        // Latin-1 and Windows-1252 agree on every letter the answers use.
        bytes = m_utf8 ? texto.toUtf8() : texto.toLatin1();
        tipo = "text/xml";
        return true;
    }

private:
    QString codificacao() const { return m_utf8 ? QStringLiteral("UTF-8") : QStringLiteral("windows-1252"); }
    QString resposta(const QString& conteudo) const {
        return respostaGinfesV03(conteudo, QStringLiteral("<?xml version=\"1.0\" encoding=\"") +
                                               codificacao() + QStringLiteral("\"?>"));
    }

    bool m_utf8;
};

} // namespace

const Dialeto& dialetoIssFortaleza() {
    static const IssFortaleza d(false);
    return d;
}

const Dialeto& dialetoIssFortalezaUtf8() {
    static const IssFortaleza d(true);
    return d;
}

} // namespace nfse_standin
