// The "issdsf" dialect: SOAP 1.1 with an empty SOAPAction; the operation lot:consultarNota carries
// the ReqConsultaNotas message as CDATA in mensagemXml, `lot` being the municipality's namespace
// of the environment (the path /issdsf/<IBGE> is production, /issdsf/<IBGE>/hom homologation); the
// message must carry an enveloped signature of the whole document that verifies with the
// certificate it holds. The answer is the RetornoConsultaNotas document escaped inside
// consultarNotaReturn, municipalities written as TOM codes.
#include "Dialeto.h"

#include "Pkcs12.h"
#include "XmlDoc.h"

#include <QMap>

namespace nfse_standin {

namespace {

constexpr char kLoteRpsProducao[] = "http://issdsf.producao.test/WsNFe2/LoteRps.jws";
constexpr char kLoteRpsHomologacao[] = "http://issdsf.homologacao.test/WsNFe2/LoteRps.jws";
constexpr char kLote[] = "http://localhost:8080/WsNFe2/lote";
constexpr char kTipos[] = "http://localhost:8080/WsNFe2/tp";
constexpr char kDsig[] = "http://www.w3.org/2000/09/xmldsig#";

// The TOM codes of the municipalities the tests use; any other is written as an unknown code.
QString tom(int ibge) {
    static const QMap<int, QString> codigos{{2211001, QStringLiteral("1219")},
                                            {3509502, QStringLiteral("6291")}};
    return codigos.value(ibge, QStringLiteral("9999"));
}

// Looks at direct children only and compares local names, so the prefix does not matter and a
// deeper element of the same name is not picked up. Without a match it returns a null Node;
// assinaturaInvalida passes such results straight back in, so a null parent must keep working.
xml::Node filho(const xml::Node& pai, const char* nome) {
    for (xml::Node n = pai.firstChild(); n; n = n.next())
        if (n.isElement() && n.localName() == nome)
            return n;
    return {};
}

// Matching the end of the URI lets one function serve both uses: a digest method ending in #sha256
// and a signature method ending in rsa-sha256 both give SHA256. On false, d is left as it was.
bool algoritmo(const QString& uri, CertificateWithKey::Digest& d) {
    if (uri.endsWith(QLatin1String("sha1"))) {
        d = CertificateWithKey::Digest::SHA1;
        return true;
    }
    if (uri.endsWith(QLatin1String("sha256"))) {
        d = CertificateWithKey::Digest::SHA256;
        return true;
    }
    return false;
}

// Whether the message's last element is a signature of the whole document (reference "") that
// verifies: the digest of the document without it, and the value with the key it carries.
QString assinaturaInvalida(const QString& mensagem) {
    const xml::Document doc = xml::Document::parse(mensagem.toUtf8());
    if (!doc)
        return QStringLiteral("Mensagem XML mal formada");
    // Whitespace after the signature is a text node of its own, so the search steps back from the
    // last child to the last element.
    xml::Node assinatura = doc.root().lastChild();
    while (assinatura && !assinatura.isElement())
        assinatura = assinatura.previous();
    if (!assinatura || assinatura.localName() != "Signature" || assinatura.namespaceUri() != kDsig)
        return QStringLiteral("Mensagem sem assinatura");
    const xml::Node assinado = filho(assinatura, "SignedInfo");
    const xml::Node referencia = filho(assinado, "Reference");
    // SignedInfo is not tested on its own: without it Reference is null as well, and the refusal
    // happens here.
    if (!referencia || !referencia.attribute("URI").isEmpty())
        return QStringLiteral("A assinatura deve cobrir a mensagem inteira");
    CertificateWithKey::Digest resumo{}, metodo{};
    if (!algoritmo(filho(referencia, "DigestMethod").attribute("Algorithm"), resumo) ||
        !algoritmo(filho(assinado, "SignatureMethod").attribute("Algorithm"), metodo))
        return QStringLiteral("Algoritmo de assinatura desconhecido");
    // The signature is removed from a copy because assinado and assinatura still point into doc
    // and are read below. fim is found the same way as assinatura, so it is the same element; text
    // around it stays and counts in the digest.
    xml::Document semAssinatura = doc.copy();
    xml::Node fim = semAssinatura.root().lastChild();
    while (fim && !fim.isElement())
        fim = fim.previous();
    semAssinatura.remove(fim);
    const QByteArray calculado = crypto::digest(semAssinatura.canonical(), resumo).toBase64();
    // Only the ends are trimmed: the 20 bytes of SHA-1 make 28 Base64 characters and the 32 of
    // SHA-256 make 44, short enough to stand on one line.
    if (calculado != filho(referencia, "DigestValue").text().trimmed().toLatin1())
        return QStringLiteral("Assinatura: DigestValue não confere");
    auto base64 = [](const QString& t) {
        QString s = t;
        s.remove(u'\n').remove(u'\r').remove(u' ');
        return QByteArray::fromBase64(s.toLatin1());
    };
    const QByteArray der = base64(assinatura.find("X509Certificate").text());
    // The digest ties the message to SignedInfo, and this step ties SignedInfo to the key of the
    // certificate; neither is enough alone. SignedInfo is canonicalised inside doc, where the
    // namespaces it inherits are still in scope.
    if (!crypto::verifySignature(der, assinado.canonical(),
                                 base64(filho(assinatura, "SignatureValue").text()), metodo))
        return QStringLiteral("Assinatura: SignatureValue não confere");
    return QString();
}

QString elemento(const char* nome, const QString& conteudo) {
    // Only the content is escaped, so nome has to be a valid tag name. Empty content still gives
    // an element, which is why nota tests its optional groups before calling.
    return u'<' + QLatin1String(nome) + u'>' + conteudo.toHtmlEscaped() + QStringLiteral("</") +
           QLatin1String(nome) + u'>';
}

// ler picks the expected namespace from the path, cuts the message out of the CDATA and has
// assinaturaInvalida judge it before reading the sender. notas, erros and vazia build the full
// document through resposta, and corpo escapes it into the SOAP result. The envelope is matched as
// text, which hands the signed message on without rewriting it.
class Issdsf : public Dialeto {
public:
    bool ler(const httplib::Request& req, Pedido& pedido, Recusa& recusa) const override {
        const QString tipo = QString::fromStdString(req.get_header_value("Content-Type"));
        const QString acao = QString::fromStdString(req.get_header_value("SOAPAction"));
        // The action is empty; the HTTP library here does not keep a header without a value, so an
        // absent one counts as empty.
        if (!tipo.startsWith(QLatin1String("text/xml")) || !(acao.isEmpty() || acao == u"\"\"")) {
            recusa = {500, QStringLiteral("SOAPAction desconhecida: ") + acao};
            return false;
        }
        const bool homologacao = QString::fromStdString(req.path).endsWith(QLatin1String("/hom"));
        const QString lot = QLatin1String(homologacao ? kLoteRpsHomologacao : kLoteRpsProducao);
        const QString corpo = QString::fromStdString(req.body);
        const QRegularExpression re(
            QStringLiteral(
                "<lot:consultarNota>\\s*<mensagemXml>\\s*<!\\[CDATA\\[(.*)\\]\\]>\\s*</mensagemXml>"
                "\\s*</lot:consultarNota>"),
            QRegularExpression::DotMatchesEverythingOption);
        // The pattern needs the literal prefix lot and lets whitespace stand between the tags. The
        // greedy group runs to the last CDATA end that the closing tags follow.
        const auto m = re.match(corpo);
        if (!corpo.contains(QStringLiteral("xmlns:lot=\"") + lot + u'"') || !m.hasMatch()) {
            recusa = {500,
                      QStringLiteral("Esperado lot:consultarNota com a mensagem em CDATA, lot = ") + lot};
            return false;
        }
        pedido.mensagem = m.captured(1);
        if (const QString motivo = assinaturaInvalida(pedido.mensagem); !motivo.isEmpty()) {
            recusa = {500, motivo};
            return false;
        }
        static const QRegularExpression remetente(
            QStringLiteral("<CPFCNPJRemetente>(\\d+)</CPFCNPJRemetente>"));
        // Only digits are captured; a sender that is absent or written with punctuation leaves
        // empresa empty, and the request is still accepted.
        pedido.empresa = remetente.match(pedido.mensagem).captured(1);
        return true;
    }

    QString notas(const QList<NotaFixture>& notas, const Pedido& pedido) const override {
        QString lista;
        for (const NotaFixture& n : notas)
            lista += nota(n, pedido.municipio);
        return resposta(QStringLiteral("<Notas>") + lista + QStringLiteral("</Notas>"));
    }
    QString erros() const override {
        return resposta(
            QStringLiteral("<Erros><Erro><Codigo>1305</Codigo><Descricao>Remetente não autorizado a "
                           "consultar</Descricao></Erro></Erros>"));
    }
    QString vazia() const override { return resposta(QStringLiteral("<Notas></Notas>")); }
    QString corpo(const QString& mensagem) const override {
        return QStringLiteral("<ns1:consultarNotaResponse xmlns:ns1=\"") + QLatin1String(kLoteRpsProducao) +
               QStringLiteral("\"><consultarNotaReturn>") + mensagem.toHtmlEscaped() +
               QStringLiteral("</consultarNotaReturn></ns1:consultarNotaResponse>");
    }

private:
    static QString resposta(const QString& conteudo) {
        // ns1 is bound to a different namespace here than in corpo; the two do not clash because
        // this document travels as escaped text.
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ns1:RetornoConsultaNotas xmlns:ns1=\"") +
               QLatin1String(kLote) + QStringLiteral("\" xmlns:tipos=\"") + QLatin1String(kTipos) +
               QStringLiteral("\"><Cabecalho><Sucesso>true</Sucesso></Cabecalho>") + conteudo +
               QStringLiteral("</ns1:RetornoConsultaNotas>");
    }

    static QString nota(const NotaFixture& n, int municipio) {
        // A key the fixture lacks gives an empty string, so the tests below treat an absent value
        // and an empty one alike.
        auto v = [&n](const char* chave) { return n.valores.value(QLatin1String(chave)); };
        const QString numero = v("Numero");
        const QString emissao = v("DataEmissao");
        // The first ten characters of the emission are its date: 2024-03-15T10:30:00 gives
        // 2024-03-15. A Situacao other than cancelada, an absent one included, is written as N.
        QString x = QStringLiteral("<Nota>") + elemento("NumeroNota", numero) +
                    elemento("CodigoVerificacao", v("CodigoVerificacao")) +
                    elemento("DataEmissaoRPS", emissao.left(10)) + elemento("DataProcessamento", emissao) +
                    elemento("SituacaoRPS",
                             v("Situacao") == u"cancelada" ? QStringLiteral("C") : QStringLiteral("N"));
        if (!v("PrestadorRazaoSocial").isEmpty())
            x += elemento("RazaoSocialPrestador", v("PrestadorRazaoSocial")) +
                 elemento("InscricaoMunicipalPrestador", v("PrestadorInscricaoMunicipal"));
        x += elemento("NumeroRPS", numero) + elemento("SerieRPS", QStringLiteral("NF")) +
             elemento("SeriePrestacao", v("Serie"));
        if (!v("TomadorRazaoSocial").isEmpty())
            x += elemento("RazaoSocialTomador", v("TomadorRazaoSocial")) +
                 elemento("CPFCNPJTomador", v("TomadorCpfCnpj")) + elemento("CidadeTomador", tom(municipio));
        x += elemento("TipoRecolhimento", QStringLiteral("A")) +
             elemento("CodigoAtividade", QStringLiteral("620230")) +
             elemento("MunicipioPrestacao", tom(municipio)) + elemento("AliquotaAtividade", v("Aliquota")) +
             elemento("Operacao", QStringLiteral("A")) + elemento("Tributacao", QStringLiteral("T"));
        // One item with quantity 1 carries the whole service, so unit and total value are equal:
        // 150.00 appears in both.
        if (!v("ValorServicos").isEmpty())
            x += QStringLiteral("<Itens><Item>") + elemento("DiscriminacaoServico", v("Discriminacao")) +
                 elemento("Quantidade", QStringLiteral("1")) + elemento("ValorUnitario", v("ValorServicos")) +
                 elemento("ValorTotal", v("ValorServicos")) + elemento("Tributavel", QStringLiteral("S")) +
                 QStringLiteral("</Item></Itens>");
        // The fixture holds a single number, which serves for the RPS as well as for the note:
        // Numero 7 gives 7 in both keys.
        x += QStringLiteral("<ChaveRPS>") + elemento("NumeroRPS", numero) +
             QStringLiteral("</ChaveRPS><ChaveNFe>") + elemento("NumeroNFe", numero) +
             QStringLiteral("</ChaveNFe>");
        return x + QStringLiteral("</Nota>");
    }
};

} // namespace

const Dialeto& dialetoIssdsf() {
    static const Issdsf d;
    return d;
}

} // namespace nfse_standin
