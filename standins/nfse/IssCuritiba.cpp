// The "isscuritiba" dialect: SOAP 1.2 whose action is only in the media type
// (application/soap+xml;action="<service namespace>ConsultarNfse"), no SOAPAction header; the Body
// holds ConsultarNfse of the service namespace with the unsigned ConsultarNfseEnvio of Curitiba's
// message namespace unchanged inside. The answer's list comes inside ConsultarNfseResult.
#include "Conferencia.h"
#include "Dialeto.h"

#include <QRegularExpression>

namespace nfse_standin {

namespace {

constexpr char kSoap12[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr char kServico[] = "http://www.e-governeapps2.com.br/";
constexpr char kMensagens[] = "http://www.e-governeapps2.com.br/iss/nfse.xsd";

// The XML is inline in both directions: ler cuts the query out of the Body as text, and notas,
// erros and vazia return a bare list element that corpo inserts unescaped. Each list declares the
// message namespace itself, because the default namespace that corpo sets is the service's and
// would otherwise apply to it.
class IssCuritiba : public Dialeto {
public:
    bool ler(const httplib::Request& req, Pedido& pedido, Recusa& recusa) const override {
        // Set before the first check, so that a refused request is marked as SOAP 1.2 too.
        pedido.soap12 = true;
        const QString tipo = QString::fromStdString(req.get_header_value("Content-Type"));
        // The action travels as the media type's first parameter; a charset may follow it.
        const QString esperado = QStringLiteral("application/soap+xml;action=\"") + QLatin1String(kServico) +
                                 QStringLiteral("ConsultarNfse\"");
        // Either the exact type or the type followed by a semicolon passes, so text glued to the
        // closing quote is refused.
        if ((tipo != esperado && !tipo.startsWith(esperado + u';')) || req.has_header("SOAPAction")) {
            recusa = {415, QStringLiteral("Esperado o tipo ") + esperado + QStringLiteral(" sem SOAPAction")};
            return false;
        }
        QStringList textos;
        QString servico;
        const QByteArray corpo = QByteArray::fromStdString(req.body);
        // No parts are asked for, and textos is not read afterwards; the call serves for its
        // reason and for the namespace of the operation.
        QString motivo = lerPartes(corpo, kSoap12, "ConsultarNfse", {}, textos, servico);
        if (motivo.isEmpty() && servico != QLatin1String(kServico))
            motivo = QStringLiteral("ConsultarNfse esperado no namespace ") + QLatin1String(kServico);
        if (motivo.isEmpty()) {
            // The capture runs to the last closing ConsultarNfse tag, which the closing tag of
            // ConsultarNfseEnvio does not match. Without a match captured(1) is empty, and that
            // empty message goes on to conferirConsulta. Namespaces declared outside the cut text
            // are lost, so the query has to declare its own.
            static const QRegularExpression mensagem(
                QStringLiteral("<ConsultarNfse[^>]*>(.*)</ConsultarNfse>"),
                QRegularExpression::DotMatchesEverythingOption);
            pedido.mensagem = mensagem.match(QString::fromUtf8(corpo)).captured(1);
            motivo = conferirConsulta(pedido.mensagem, kMensagens, kMensagens);
        }
        if (motivo.isEmpty() && pedido.mensagem.contains(QLatin1String("Signature")))
            motivo = QStringLiteral("A consulta não é assinada");
        if (!motivo.isEmpty()) {
            recusa = {500, motivo};
            return false;
        }
        return true;
    }
    QString notas(const QList<NotaFixture>& notas, const Pedido& pedido) const override {
        QString lista;
        for (const NotaFixture& n : notas)
            lista += compNfseAbrasf1(n, pedido.municipio);
        return QStringLiteral("<ListaNfse xmlns=\"") + QLatin1String(kMensagens) + QStringLiteral("\">") +
               lista + QStringLiteral("</ListaNfse>");
    }
    QString erros() const override {
        QString lista = listaMensagemRetornoAbrasf1();
        // The attribute goes in just before the first '>', so the text has to begin with the
        // opening tag: for a plain ListaMensagemRetorno tag that is index 21.
        lista.insert(lista.indexOf(u'>'), QStringLiteral(" xmlns=\"") + QLatin1String(kMensagens) + u'"');
        return lista;
    }
    QString vazia() const override {
        return QStringLiteral("<ListaNfse xmlns=\"") + QLatin1String(kMensagens) + QStringLiteral("\"/>");
    }
    QString corpo(const QString& mensagem) const override {
        return QStringLiteral("<ConsultarNfseResponse xmlns=\"") + QLatin1String(kServico) +
               QStringLiteral("\"><ConsultarNfseResult>") + mensagem +
               QStringLiteral("</ConsultarNfseResult></ConsultarNfseResponse>");
    }
};

} // namespace

const Dialeto& dialetoIssCuritiba() {
    static const IssCuritiba d;
    return d;
}

} // namespace nfse_standin
