// The "betha202" dialect (Betha, layout 2.02): SOAP 1.1, text/xml, no client certificate needed;
// the action names the operation ("ConsultarNfseFaixaEnvio" for tns:ConsultarNfseFaixa,
// "ConsultarNfseServicoPrestadoEnvio" for tns:ConsultarNfseServicoPrestado), whose nfseCabecMsg and
// nfseDadosMsg carry, as escaped text, the version 2.02 header and the ABRASF 2.02 message, both in
// the Betha namespace. A range must name its first number and a services-rendered query its period.
// The answer document travels escaped inside `return`; the services-rendered answer gives two
// notes a page and names the next page while more remain.
#include "Conferencia.h"
#include "Dialeto.h"

#include "XmlDoc.h"

namespace nfse_standin {

namespace {

constexpr char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kBetha[] = "http://www.betha.com.br/e-nota-contribuinte-ws";
// Used both to slice the notes and to tell whether a page follows, so the two stay in step; three
// notes already need a second page.
constexpr int kNotasPorPagina = 2;

// The first name is the element looked for in the SOAP Body. The second serves twice: as the
// SOAPAction expected and as the root of the message inside nfseDadosMsg.
const char* const kOperacoes[][2] = {
    {"ConsultarNfseFaixa", "ConsultarNfseFaixaEnvio"},
    {"ConsultarNfseServicoPrestado", "ConsultarNfseServicoPrestadoEnvio"},
};

// Returns an empty string when the header is right, else the reason. A header that does not parse
// leaves `raiz` null and gets the same reason as a wrong one.
QString conferirCabecalho(const QString& cabecalho) {
    const xml::Document doc = xml::Document::parse(cabecalho.toUtf8());
    const xml::Node raiz = doc ? doc.root() : xml::Node();
    if (!raiz || raiz.localName() != "cabecalho" || raiz.namespaceUri() != kBetha ||
        raiz.attribute("versao") != u"2.02" || raiz.find("versaoDados").text() != u"2.02")
        return QStringLiteral("Cabeçalho 2.02 no namespace da Betha esperado");
    return QString();
}

// `raizEsperada` also selects the criteria to check: ConsultarNfseFaixaEnvio needs its first
// number, the other message its period. The first fault found is the one reported; an empty string
// means the message is right.
QString conferirMensagem(const QString& mensagem, const char* raizEsperada) {
    const xml::Document doc = xml::Document::parse(mensagem.toUtf8());
    const xml::Node raiz = doc ? doc.root() : xml::Node();
    if (!raiz || raiz.localName() != raizEsperada || raiz.namespaceUri() != kBetha)
        return QLatin1String(raizEsperada) + QStringLiteral(" no namespace da Betha esperado");
    static const QRegularExpression digitos(QStringLiteral("^\\d+$"));
    // Wrapping in QByteArray compares the characters; two bare `const char*` would compare
    // addresses.
    if (QByteArray(raizEsperada) == "ConsultarNfseFaixaEnvio") {
        if (!digitos.match(raiz.find("NumeroNfseInicial").text()).hasMatch())
            return QStringLiteral("Faixa sem NumeroNfseInicial");
    } else {
        const xml::Node periodo = raiz.find("PeriodoEmissao");
        // Parsing to a QDate refuses days that do not exist: 2024-02-30 has the right shape but
        // gives an invalid date.
        if (!periodo || !QDate::fromString(periodo.find("DataInicial").text(), Qt::ISODate).isValid() ||
            !QDate::fromString(periodo.find("DataFinal").text(), Qt::ISODate).isValid())
            return QStringLiteral("PeriodoEmissao com as duas datas esperado");
    }
    // Both operations must name a page, so this stands outside the branches.
    if (!digitos.match(raiz.find("Pagina").text()).hasMatch())
        return QStringLiteral("Pagina esperada");
    return QString();
}

// The period query is the services-rendered one; only a range query is answered as a range.
bool servicoPrestado(const Pedido& pedido) {
    // Looks at the text alone, so an empty message, as in a default Pedido, counts as
    // services-rendered.
    return !pedido.mensagem.contains(QLatin1String("ConsultarNfseFaixaEnvio"));
}

// Holds no data, so one shared instance serves all requests: `ler` stores the accepted message in
// the Pedido, and the answer methods read the operation and the page back from that text.
class Betha202 : public Dialeto {
public:
    bool exigeCertificado() const override { return false; }
    bool ler(const httplib::Request& req, Pedido& pedido, Recusa& recusa) const override {
        const QString tipo = QString::fromStdString(req.get_header_value("Content-Type"));
        QString acao = QString::fromStdString(req.get_header_value("SOAPAction"));
        // SOAP 1.1 clients usually send the action in quotes; the names in kOperacoes have none.
        acao.remove(u'"');
        // A prefix test, so that a charset parameter after the media type is accepted.
        if (!tipo.startsWith(QLatin1String("text/xml"))) {
            recusa = {415, QStringLiteral("SOAP 1.1 exige text/xml")};
            return false;
        }
        // The operation is found by trying each one on the envelope, not from the action, so that
        // a wrong action can be refused with the name of the one expected.
        for (const auto& [operacao, envio] : kOperacoes) {
            QStringList textos;
            QString servico;
            const QByteArray corpo = QByteArray::fromStdString(req.body);
            QString motivo =
                lerPartes(corpo, kSoap11, operacao,
                          {QStringLiteral("nfseCabecMsg"), QStringLiteral("nfseDadosMsg")}, textos, servico);
            // Not this operation, or its parts are not in the form expected: try the next. If
            // neither fits, the general refusal after the loop answers and this reason is dropped.
            if (!motivo.isEmpty())
                continue;
            // From here the Body has settled the operation, so a fault refuses the request at once
            // instead of trying the next entry. Each check runs only while `motivo` is empty,
            // which keeps the first reason.
            if (servico != QLatin1String(kBetha))
                motivo = QStringLiteral("Namespace do serviço desconhecido: ") + servico;
            else if (acao != QLatin1String(envio))
                motivo = QStringLiteral("SOAPAction ") + QLatin1String(envio) + QStringLiteral(" esperada");
            if (motivo.isEmpty())
                motivo = conferirCabecalho(textos.value(0));
            if (motivo.isEmpty())
                motivo = conferirMensagem(textos.value(1), envio);
            if (!motivo.isEmpty()) {
                recusa = {500, motivo};
                return false;
            }
            // Set only once every check has passed; the answer methods rely on this text.
            pedido.mensagem = textos.value(1);
            return true;
        }
        recusa = {500, QStringLiteral(
                           "Body deve conter tns:ConsultarNfseFaixa ou tns:ConsultarNfseServicoPrestado")};
        return false;
    }
    QString notas(const QList<NotaFixture>& notas, const Pedido& pedido) const override {
        QList<NotaFixture> pagina = notas;
        QString proxima;
        // Only the services-rendered answer is cut into pages; a range gets all its notes at once.
        if (servicoPrestado(pedido)) {
            static const QRegularExpression re(QStringLiteral("<Pagina>(\\d+)</Pagina>"));
            // With no match, captured(1) is empty and toInt gives 0, which qMax raises to page 1;
            // page 0 becomes 1 too.
            const int n = qMax(1, re.match(pedido.mensagem).captured(1).toInt());
            // With 5 notes, page 2 takes mid(2, 2) and, as 5 > 4, names page 3; page 3 takes
            // mid(4, 2), a single note, and, as 5 > 6 is false, names none. A page past the end
            // gives an empty list.
            pagina = notas.mid((n - 1) * kNotasPorPagina, kNotasPorPagina);
            if (notas.size() > n * kNotasPorPagina)
                proxima = QStringLiteral("<ProximaPagina>") + QString::number(n + 1) +
                          QStringLiteral("</ProximaPagina>");
        }
        QString lista;
        for (const NotaFixture& n : pagina)
            lista += compNfseAbrasf2(n, pedido.municipio);
        return resposta(pedido,
                        QStringLiteral("<ListaNfse>") + lista + proxima + QStringLiteral("</ListaNfse>"));
    }
    // The default Pedido has an empty message, so this answer and the one of `vazia` take the
    // services-rendered root, whichever operation was asked.
    QString erros() const override { return resposta(Pedido(), listaMensagemRetornoAbrasf1()); }
    QString vazia() const override { return resposta(Pedido(), QStringLiteral("<ListaNfse/>")); }
    QString roteiro(const QString& nome, const QList<NotaFixture>& notas,
                    const Pedido& pedido) const override {
        // The pages after the first fail: their answer does not read.
        if (nome == u"falha-apos-a-primeira")
            return pedido.mensagem.contains(QLatin1String("<Pagina>1</Pagina>"))
                       ? this->notas(notas, pedido)
                       : QStringLiteral("<Resposta><Nota>");
        // Every element with the ns2: prefix Betha writes, pages as usual.
        if (nome == u"ns2") {
            QString m = prefixar(this->notas(notas, pedido), QStringLiteral("ns2"));
            m.replace(QStringLiteral("<ns2:?xml"), QStringLiteral("<?xml"));
            // The default namespace declaration must become one for ns2, or the prefix just added
            // to the tags would be unbound.
            return m.replace(QStringLiteral(" xmlns=\""), QStringLiteral(" xmlns:ns2=\""));
        }
        QString semFim;
        // `semFim` comes back with the notes and the ProximaPagina already in it, so only the
        // ListaNfse around them is added here.
        if (paginaSemFim(nome, notas, pedido, semFim))
            return resposta(pedido, QStringLiteral("<ListaNfse>") + semFim + QStringLiteral("</ListaNfse>"));
        // The first page names a next one that never comes: the query must stop, not loop.
        if (nome == u"pagina-repetida")
            return resposta(pedido,
                            QStringLiteral("<ListaNfse><ProximaPagina>1</ProximaPagina></ListaNfse>"));
        return QString();
    }
    // Receives no Pedido, so the response element is chosen from the root name found in the
    // answer. The match leaves out the `<`, so it also holds for the ns2: form; text without that
    // name, such as the broken page of a script, goes out as a range response.
    QString corpo(const QString& mensagem) const override {
        const QString operacao = mensagem.contains(QLatin1String("ConsultarNfseServicoPrestadoResposta"))
                                     ? QStringLiteral("ConsultarNfseServicoPrestadoResponse")
                                     : QStringLiteral("ConsultarNfseFaixaResponse");
        return QStringLiteral("<ns2:") + operacao + QStringLiteral(" xmlns:ns2=\"") + QLatin1String(kBetha) +
               QStringLiteral("\"><return>") + mensagem.toHtmlEscaped() + QStringLiteral("</return></ns2:") +
               operacao + u'>';
    }

private:
    // Shared by the answers above, so the root always follows servicoPrestado, which is also what
    // `corpo` later reads from the text.
    static QString resposta(const Pedido& pedido, const QString& conteudo) {
        const QString raiz = servicoPrestado(pedido) ? QStringLiteral("ConsultarNfseServicoPrestadoResposta")
                                                     : QStringLiteral("ConsultarNfseFaixaResposta");
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><") + raiz +
               QStringLiteral(" xmlns=\"") + QLatin1String(kBetha) + QStringLiteral("\">") + conteudo +
               QStringLiteral("</") + raiz + u'>';
    }
};

} // namespace

// The instance is built on the first call and lives until the program ends, so the address kept in
// the table of dialects stays valid.
const Dialeto& dialetoBetha202() {
    static const Betha202 d;
    return d;
}

} // namespace nfse_standin
