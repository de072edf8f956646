// ABRASF 1.00 answers, and the "abrasf1" dialect: SOAP 1.1 whose body is the ConsultarNfseEnvio
// message itself, answered with ConsultarNfseResposta.
#include "Dialeto.h"

namespace nfse_standin {

namespace {

constexpr char kAbrasfV1[] = "http://www.abrasf.org.br/ABRASF/arquivos/nfse.xsd";

// The content goes in as it stands, so that elements can nest; plain text has to be escaped before
// it gets here.
QString elemento(const char* nome, const QString& conteudo) {
    const QString n = QLatin1String(nome);
    return u'<' + n + u'>' + conteudo + QStringLiteral("</") + n + u'>';
}

} // namespace

QString compNfseAbrasf1(const NotaFixture& nota, int municipio) {
    // A key the fixture lacks reads as an empty string. Escaping happens here, once, so results
    // can be passed straight to elemento().
    const auto v = [&nota](const char* chave) {
        return nota.valores.value(QLatin1String(chave)).toHtmlEscaped();
    };
    // Leaves the element out when the key is absent; a key present with an empty value still gives
    // an empty element. `chave` is the fixture's key and `nome` the element's name, which differ
    // for ValorLiquido, written as ValorLiquidoNfse.
    const auto opcional = [&](const char* chave, const char* nome) {
        return nota.valores.contains(QLatin1String(chave)) ? elemento(nome, v(chave)) : QString();
    };
    const QString codigo = QString::number(municipio);
    QString inf = elemento("Numero", v("Numero")) + opcional("CodigoVerificacao", "CodigoVerificacao") +
                  opcional("DataEmissao", "DataEmissao");
    // Serie decides whether the note has an RPS at all. The RPS has no number of its own in the
    // fixture, so it repeats the note's.
    if (nota.valores.contains(QStringLiteral("Serie")))
        inf += elemento("IdentificacaoRps", elemento("Numero", v("Numero")) + elemento("Serie", v("Serie")) +
                                                elemento("Tipo", QStringLiteral("1")));
    // These three are constants: a fixture cannot change them.
    inf += elemento("NaturezaOperacao", QStringLiteral("1")) +
           elemento("OptanteSimplesNacional", QStringLiteral("2")) +
           elemento("IncentivadorCultural", QStringLiteral("2"));
    // In this layout IssRetido belongs inside Valores; compNfseAbrasf2 writes it beside Valores
    // instead.
    const QString valores = opcional("ValorServicos", "ValorServicos") +
                            opcional("ValorDeducoes", "ValorDeducoes") +
                            elemento("IssRetido", QStringLiteral("2")) + opcional("ValorIss", "ValorIss") +
                            opcional("Aliquota", "Aliquota") + opcional("ValorLiquido", "ValorLiquidoNfse");
    inf += elemento("Servico",
                    elemento("Valores", valores) + opcional("ItemListaServico", "ItemListaServico") +
                        opcional("Discriminacao", "Discriminacao") + elemento("CodigoMunicipio", codigo));
    inf += elemento("PrestadorServico",
                    elemento("IdentificacaoPrestador",
                             elemento("Cnpj", nota.emitente) +
                                 opcional("PrestadorInscricaoMunicipal", "InscricaoMunicipal")) +
                        opcional("PrestadorRazaoSocial", "RazaoSocial"));
    if (nota.valores.contains(QStringLiteral("TomadorCpfCnpj"))) {
        // The length alone picks the element: 14 characters give Cnpj, any other length, such as
        // the 11 of a CPF, gives Cpf.
        const QString doc = v("TomadorCpfCnpj");
        inf += elemento(
            "TomadorServico",
            elemento("IdentificacaoTomador",
                     elemento("CpfCnpj", doc.size() == 14 ? elemento("Cnpj", doc) : elemento("Cpf", doc))) +
                opcional("TomadorRazaoSocial", "RazaoSocial"));
    }
    inf += elemento("OrgaoGerador", elemento("CodigoMunicipio", codigo));
    QString comp = elemento("Nfse", elemento("InfNfse", inf));
    // A cancellation is a sibling of Nfse inside CompNfse, so the cancelled note keeps its full
    // data. Only the exact value "cancelada" adds it; a missing Situacao reads as empty and does
    // not.
    if (v("Situacao") == u"cancelada")
        comp += elemento(
            "NfseCancelamento",
            elemento(
                "Confirmacao",
                elemento("Pedido", elemento("InfPedidoCancelamento",
                                            elemento("IdentificacaoNfse", elemento("Numero", v("Numero"))) +
                                                elemento("CodigoCancelamento", QStringLiteral("1")))) +
                    elemento("DataHoraCancelamento", v("DataCancelamento"))));
    return elemento("CompNfse", comp);
}

// A bare fragment with no prefix or namespace: each dialect's resposta() puts it under its own
// root, which is how the ABRASF 2 and Betha dialects can share it.
QString listaMensagemRetornoAbrasf1() {
    return QStringLiteral("<ListaMensagemRetorno><MensagemRetorno><Codigo>E160</Codigo>"
                          "<Mensagem>Prestador não encontrado</Mensagem>"
                          "<Correcao>Verifique o CNPJ</Correcao></MensagemRetorno></ListaMensagemRetorno>");
}

namespace {

class Abrasf1 : public Dialeto {
public:
    // Checks the headers before the body. The prefix test admits a charset after text/xml, and
    // SOAPAction only has to be present, even if empty. On false, `recusa` holds the status and
    // the reason.
    bool ler(const httplib::Request& req, Pedido& pedido, Recusa& recusa) const override {
        const QString tipo = QString::fromStdString(req.get_header_value("Content-Type"));
        if (!tipo.startsWith(QLatin1String("text/xml")) || !req.has_header("SOAPAction")) {
            recusa = {415, QStringLiteral("SOAP 1.1 exige text/xml e SOAPAction")};
            return false;
        }
        pedido.mensagem = QString::fromStdString(req.body);
        // A text search, not a parse: the name is accepted with any prefix and anywhere in the
        // body.
        if (!pedido.mensagem.contains(QLatin1String("ConsultarNfseEnvio"))) {
            recusa = {400, QStringLiteral("Mensagem ConsultarNfseEnvio esperada")};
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
    // No notes is an answer whose root has nothing inside, without even a ListaNfse.
    QString vazia() const override { return resposta(QString()); }
    QString corpo(const QString& mensagem) const override { return mensagem; }

private:
    static QString resposta(const QString& conteudo) {
        // The default namespace declared on the root also covers the unprefixed elements inside
        // it.
        return QStringLiteral("<ConsultarNfseResposta xmlns=\"") + QLatin1String(kAbrasfV1) +
               QStringLiteral("\">") + conteudo + QStringLiteral("</ConsultarNfseResposta>");
    }
};

} // namespace

const Dialeto& dialetoAbrasf1() {
    // Built at the first call and shared from then on; it has no fields, so concurrent requests
    // can use the same object.
    static const Abrasf1 d;
    return d;
}

} // namespace nfse_standin
