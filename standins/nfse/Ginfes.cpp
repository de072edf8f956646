// The "ginfes" dialect: SOAP 1.1, text/xml with an empty SOAPAction; the version 3 header and the
// signed ConsultarNfseEnvio of Ginfes' version 3 namespaces travel escaped in arg0 and arg1 of
// ns1:ConsultarNfseV3, ns1 being the service address of the environment. The answer is the
// ConsultarNfseResposta document, with its declaration and the ns2:/tc: prefixes Ginfes writes,
// escaped inside `return`.
#include "Conferencia.h"
#include "Dialeto.h"

namespace nfse_standin {

namespace {

constexpr char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kProducao[] = "http://producao.ginfes.com.br";
constexpr char kHomologacao[] = "http://homologacao.ginfes.com.br";

} // namespace

QString respostaGinfesV03(const QString& conteudo, const QString& declaracao) {
    return declaracao +
           QStringLiteral("<ns2:ConsultarNfseResposta "
                          "xmlns:ns2=\"http://www.ginfes.com.br/servico_consultar_nfse_resposta_v03.xsd\" "
                          "xmlns:tc=\"http://www.ginfes.com.br/tipos_v03.xsd\">") +
           conteudo + QStringLiteral("</ns2:ConsultarNfseResposta>");
}

QString listaGinfesV03(const QList<NotaFixture>& notas, int municipio) {
    QString lista;
    for (const NotaFixture& n : notas) {
        QString comp = prefixar(compNfseAbrasf1(n, municipio), QStringLiteral("tc"));
        comp.replace(QStringLiteral("tc:CompNfse>"), QStringLiteral("ns2:CompNfse>"));
        lista += comp;
    }
    return QStringLiteral("<ns2:ListaNfse>") + lista + QStringLiteral("</ns2:ListaNfse>");
}

QString errosGinfesV03() {
    QString erros = prefixar(listaMensagemRetornoAbrasf1(), QStringLiteral("tc"));
    erros.replace(QStringLiteral("tc:ListaMensagemRetorno>"), QStringLiteral("ns2:ListaMensagemRetorno>"));
    return erros;
}

// Whether the request is the signed version 3 query of `nsTipos`/`nsConsulta` with its header, as
// Ginfes and the services built on it receive it.
bool lerConsultaV03(const httplib::Request& req, const char* operacao, const QStringList& partes,
                    const QStringList& servicos, Pedido& pedido, Recusa& recusa) {
    const QString tipo = QString::fromStdString(req.get_header_value("Content-Type"));
    QString acao = QString::fromStdString(req.get_header_value("SOAPAction"));
    acao.remove(u'"');
    // The action must be empty; the server library drops a header without a value, so an empty
    // SOAPAction and none look alike here.
    if (!tipo.startsWith(QLatin1String("text/xml")) || !acao.isEmpty()) {
        recusa = {500, QStringLiteral("SOAP 1.1 exige text/xml e SOAPAction vazia")};
        return false;
    }
    QStringList textos;
    QString servico;
    QString motivo =
        lerPartes(QByteArray::fromStdString(req.body), kSoap11, operacao, partes, textos, servico);
    if (motivo.isEmpty() && !servicos.contains(servico))
        motivo = QStringLiteral("Namespace do serviço desconhecido: ") + servico;
    if (motivo.isEmpty())
        motivo = conferirCabecalhoV03(textos.value(0));
    if (motivo.isEmpty())
        motivo =
            conferirConsulta(textos.value(1), "http://www.ginfes.com.br/servico_consultar_nfse_envio_v03.xsd",
                             "http://www.ginfes.com.br/tipos_v03.xsd");
    if (motivo.isEmpty())
        motivo = conferirAssinatura(textos.value(1), req);
    if (!motivo.isEmpty()) {
        recusa = {500, motivo};
        return false;
    }
    pedido.mensagem = textos.value(1);
    return true;
}

namespace {

class Ginfes : public Dialeto {
public:
    bool ler(const httplib::Request& req, Pedido& pedido, Recusa& recusa) const override {
        return lerConsultaV03(req, "ConsultarNfseV3", {QStringLiteral("arg0"), QStringLiteral("arg1")},
                              {QLatin1String(kProducao), QLatin1String(kHomologacao)}, pedido, recusa);
    }
    QString notas(const QList<NotaFixture>& notas, const Pedido& pedido) const override {
        return resposta(listaGinfesV03(notas, pedido.municipio));
    }
    QString erros() const override { return resposta(errosGinfesV03()); }
    // Ginfes answers a period without notes with a document holding no list.
    QString vazia() const override { return resposta(QString()); }
    QString corpo(const QString& mensagem) const override {
        return QStringLiteral("<ns1:ConsultarNfseV3Response xmlns:ns1=\"") + QLatin1String(kProducao) +
               QStringLiteral("\"><return>") + mensagem.toHtmlEscaped() +
               QStringLiteral("</return></ns1:ConsultarNfseV3Response>");
    }

private:
    static QString resposta(const QString& conteudo) {
        return respostaGinfesV03(conteudo, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    }
};

} // namespace

const Dialeto& dialetoGinfes() {
    static const Ginfes d;
    return d;
}

} // namespace nfse_standin
