// ABRASF 2 answers, and the "teste2" dialect: SOAP 1.1 whose body is the ConsultarNfseFaixaEnvio or
// ConsultarNfseServicoPrestadoEnvio message itself, answered with ConsultarNfseFaixaResposta or
// ConsultarNfseServicoPrestadoResposta. Its own scripts: "alerta" (the notes and an L000 message),
// "sem-nfse" (a CompNfse without its Nfse between the notes) and "ns2" (every element prefixed).
#include "Dialeto.h"

namespace nfse_standin {

namespace {

constexpr char kAbrasfV2[] = "http://www.abrasf.org.br/nfse.xsd";

// The content is inserted unescaped so that elements can nest; text values come through v(), which
// escapes them.
QString elemento(const char* nome, const QString& conteudo) {
    const QString n = QLatin1String(nome);
    return u'<' + n + u'>' + conteudo + QStringLiteral("</") + n + u'>';
}

} // namespace

QString compNfseAbrasf2(const NotaFixture& nota, int municipio) {
    const auto v = [&nota](const char* chave) {
        return nota.valores.value(QLatin1String(chave)).toHtmlEscaped();
    };
    // Absent key, no element; a key with an empty value still gives an empty element.
    const auto opcional = [&](const char* chave, const char* nome) {
        return nota.valores.contains(QLatin1String(chave)) ? elemento(nome, v(chave)) : QString();
    };
    const QString codigo = QString::number(municipio);
    // Built once because the same identification appears twice: under PrestadorServico, and as
    // Prestador in the declaration.
    const QString prestador = elemento("CpfCnpj", elemento("Cnpj", nota.emitente)) +
                              opcional("PrestadorInscricaoMunicipal", "InscricaoMunicipal");

    QString inf = elemento("Numero", v("Numero")) + opcional("CodigoVerificacao", "CodigoVerificacao") +
                  opcional("DataEmissao", "DataEmissao");
    // ValoresNfse is written even when the fixture has no ValorLiquido, and is then empty.
    inf += elemento("ValoresNfse", opcional("ValorLiquido", "ValorLiquidoNfse"));
    inf += elemento("PrestadorServico", elemento("IdentificacaoPrestador", prestador) +
                                            opcional("PrestadorRazaoSocial", "RazaoSocial"));
    inf +=
        elemento("OrgaoGerador", elemento("CodigoMunicipio", codigo) + elemento("Uf", QStringLiteral("SP")));

    // The declaration collects what the provider stated (RPS, service, parties) and is nested in
    // InfNfse as its last element, after the data of the issued note.
    QString decl;
    // Without a Serie the declaration has no Rps. With one, the note's own Numero and DataEmissao
    // serve for the RPS too.
    if (nota.valores.contains(QStringLiteral("Serie")))
        decl += elemento("Rps", elemento("IdentificacaoRps", elemento("Numero", v("Numero")) +
                                                                 elemento("Serie", v("Serie")) +
                                                                 elemento("Tipo", QStringLiteral("1"))) +
                                    opcional("DataEmissao", "DataEmissao") +
                                    elemento("Status", QStringLiteral("1")));
    const QString valores = opcional("ValorServicos", "ValorServicos") +
                            opcional("ValorDeducoes", "ValorDeducoes") + opcional("ValorIss", "ValorIss") +
                            opcional("Aliquota", "Aliquota");
    // IssRetido stands beside Valores here, whereas the version 1 layout has it inside.
    decl += elemento("Servico", elemento("Valores", valores) + elemento("IssRetido", QStringLiteral("2")) +
                                    opcional("ItemListaServico", "ItemListaServico") +
                                    opcional("Discriminacao", "Discriminacao") +
                                    elemento("CodigoMunicipio", codigo) +
                                    elemento("ExigibilidadeISS", QStringLiteral("1")));
    decl += elemento("Prestador", prestador);
    if (nota.valores.contains(QStringLiteral("TomadorCpfCnpj"))) {
        // 14 characters make a Cnpj and every other length a Cpf.
        const QString doc = v("TomadorCpfCnpj");
        decl += elemento("Tomador", elemento("IdentificacaoTomador",
                                             elemento("CpfCnpj", doc.size() == 14 ? elemento("Cnpj", doc)
                                                                                  : elemento("Cpf", doc))) +
                                        opcional("TomadorRazaoSocial", "RazaoSocial"));
    }
    decl += elemento("OptanteSimplesNacional", QStringLiteral("2")) +
            elemento("IncentivoFiscal", QStringLiteral("2"));
    inf += elemento("DeclaracaoPrestacaoServico", elemento("InfDeclaracaoPrestacaoServico", decl));

    QString comp = elemento("Nfse", elemento("InfNfse", inf));
    // Same structure as in version 1, except that the time of cancellation is named DataHora
    // rather than DataHoraCancelamento.
    if (v("Situacao") == u"cancelada")
        comp += elemento(
            "NfseCancelamento",
            elemento(
                "Confirmacao",
                elemento("Pedido", elemento("InfPedidoCancelamento",
                                            elemento("IdentificacaoNfse", elemento("Numero", v("Numero"))) +
                                                elemento("CodigoCancelamento", QStringLiteral("1")))) +
                    elemento("DataHora", v("DataCancelamento"))));
    return elemento("CompNfse", comp);
}

// Fills `lista` for the two scripts whose paging never ends: "paginas-repetidas" gives the same
// notes on every page, "paginas-novas" gives new numbers each time. For any other script it
// returns false and leaves `lista` untouched. The result is a run of CompNfse items and a
// ProximaPagina, with no ListaNfse around them.
bool paginaSemFim(const QString& roteiro, const QList<NotaFixture>& notas, const Pedido& pedido,
                  QString& lista) {
    const bool novas = roteiro == u"paginas-novas";
    if (!novas && roteiro != u"paginas-repetidas")
        return false;
    // Matches Pagina with or without a namespace prefix and with spaces around the digits.
    static const QRegularExpression re(QStringLiteral("<(?:\\w+:)?Pagina>\\s*(\\d+)\\s*</"));
    // A query without Pagina captures nothing, which toInt() turns into 0 and qMax into page 1; a
    // number too large for an int ends up as 1 in the same way.
    const int pagina = qMax(1, re.match(pedido.mensagem).captured(1).toInt());
    lista.clear();
    // Each note is a copy, so renumbering it does not alter the caller's list.
    for (NotaFixture n : notas) {
        // Moves the numbers by 1000 a page: note 7 stays 7 on page 1 and is 2007 on page 3. Pages
        // do not overlap as long as the fixtures' numbers span less than 1000.
        if (novas)
            n.valores[QStringLiteral("Numero")] = QString::number(
                n.valores.value(QStringLiteral("Numero")).toLongLong() + 1000LL * (pagina - 1));
        lista += compNfseAbrasf2(n, pedido.municipio);
    }
    // The next page is announced whatever was asked, so a client that follows it until none is
    // named would never finish.
    lista +=
        QStringLiteral("<ProximaPagina>") + QString::number(pagina + 1) + QStringLiteral("</ProximaPagina>");
    return true;
}

namespace {

// Every element of the message written with the "ns2:" prefix bound to the ABRASF namespace.
QString prefixado(QString mensagem) {
    // Needs a letter right after the angle bracket, so closing tags are left to `fecha`. Escaped
    // values contain no bare bracket and are not touched.
    static const QRegularExpression abre(QStringLiteral("<([A-Za-z])"));
    static const QRegularExpression fecha(QStringLiteral("</([A-Za-z])"));
    mensagem.replace(fecha, QStringLiteral("</ns2:\\1"));
    mensagem.replace(abre, QStringLiteral("<ns2:\\1"));
    // The root's default namespace becomes the binding of ns2; without this the prefixes just
    // added would be undeclared.
    return mensagem.replace(QStringLiteral(" xmlns=\""), QStringLiteral(" xmlns:ns2=\""));
}

class Abrasf2 : public Dialeto {
public:
    // Same header rules as the "abrasf1" dialect: text/xml, with or without a charset, and a
    // SOAPAction that may be empty.
    bool ler(const httplib::Request& req, Pedido& pedido, Recusa& recusa) const override {
        const QString tipo = QString::fromStdString(req.get_header_value("Content-Type"));
        if (!tipo.startsWith(QLatin1String("text/xml")) || !req.has_header("SOAPAction")) {
            recusa = {415, QStringLiteral("SOAP 1.1 exige text/xml e SOAPAction")};
            return false;
        }
        pedido.mensagem = QString::fromStdString(req.body);
        // Either query name will do, found by text search; resposta() later searches the same
        // message to choose the matching root.
        if (!pedido.mensagem.contains(QLatin1String("ConsultarNfseFaixaEnvio")) &&
            !pedido.mensagem.contains(QLatin1String("ConsultarNfseServicoPrestadoEnvio"))) {
            recusa = {400,
                      QStringLiteral("Mensagem ConsultarNfseFaixaEnvio ou ConsultarNfseServicoPrestadoEnvio "
                                     "esperada")};
            return false;
        }
        return true;
    }
    // -1 matches no index, so the list gets no empty item.
    QString notas(const QList<NotaFixture>& notas, const Pedido& pedido) const override {
        return resposta(pedido, lista(notas, pedido, -1));
    }
    // Answers this dialect's own scripts and returns a null string for any other name, which tells
    // the caller that the script is not one of them.
    QString roteiro(const QString& nome, const QList<NotaFixture>& notas,
                    const Pedido& pedido) const override {
        if (nome == u"alerta")
            return resposta(pedido,
                            lista(notas, pedido, -1) +
                                QStringLiteral("<ListaMensagemAlertaRetorno><MensagemRetorno><Codigo>L000"
                                               "</Codigo><Mensagem>Consulta com alerta</Mensagem>"
                                               "</MensagemRetorno></ListaMensagemAlertaRetorno>"));
        // Place 1 is between the first and the second note. With fewer than two notes the loop
        // never reaches it, and the answer is an ordinary list.
        if (nome == u"sem-nfse")
            return resposta(pedido, lista(notas, pedido, 1));
        // The prefix is added to the finished answer, root included. `this->` is needed because
        // the parameter `notas` hides the method.
        if (nome == u"ns2")
            return prefixado(notas.isEmpty() ? vazia() : this->notas(notas, pedido));
        return QString();
    }
    QString erros() const override { return resposta(Pedido(), listaMensagemRetornoAbrasf1()); }
    QString vazia() const override { return resposta(Pedido(), QStringLiteral("<ListaNfse/>")); }
    QString corpo(const QString& mensagem) const override { return mensagem; }

private:
    // The notes' ListaNfse; with `vazioEm` >= 0, a CompNfse without its Nfse at that place.
    static QString lista(const QList<NotaFixture>& notas, const Pedido& pedido, int vazioEm) {
        QString itens;
        for (int i = 0; i < notas.size(); ++i) {
            // The empty item is added ahead of the note at that place and replaces none: three
            // notes give four items.
            if (i == vazioEm)
                itens += QStringLiteral("<CompNfse/>");
            itens += compNfseAbrasf2(notas[i], pedido.municipio);
        }
        return QStringLiteral("<ListaNfse>") + itens + QStringLiteral("</ListaNfse>");
    }
    static QString resposta(const Pedido& pedido, const QString& conteudo) {
        // The answer's root follows the query. A message without the ServicoPrestado name, such as
        // the empty one that erros() and vazia() pass, gets the Faixa root.
        const QString raiz = pedido.mensagem.contains(QLatin1String("ConsultarNfseServicoPrestadoEnvio"))
                                 ? QStringLiteral("ConsultarNfseServicoPrestadoResposta")
                                 : QStringLiteral("ConsultarNfseFaixaResposta");
        return u'<' + raiz + QStringLiteral(" xmlns=\"") + QLatin1String(kAbrasfV2) + QStringLiteral("\">") +
               conteudo + QStringLiteral("</") + raiz + u'>';
    }
};

} // namespace

const Dialeto& dialetoTeste2() {
    static const Abrasf2 d;
    return d;
}

} // namespace nfse_standin
