// The "teste" dialect: SOAP 1.1 or 1.2, the body is the message, the answer a neutral list.
#include "Dialeto.h"

namespace nfse_standin {

namespace {

class Teste : public Dialeto {
public:
    // A SOAP 1.2 request is known by its media type alone. Anything else must pass as SOAP 1.1,
    // which takes both a text/xml type and a SOAPAction header; lacking either gives 415.
    bool ler(const httplib::Request& req, Pedido& pedido, Recusa& recusa) const override {
        const QString tipo = QString::fromStdString(req.get_header_value("Content-Type"));
        // Matching the start lets parameters through, as in "text/xml; charset=utf-8".
        pedido.soap12 = tipo.startsWith(QLatin1String("application/soap+xml"));
        if (!pedido.soap12 &&
            (!tipo.startsWith(QLatin1String("text/xml")) || !req.has_header("SOAPAction"))) {
            recusa = {415, QStringLiteral("SOAP 1.1 exige text/xml e SOAPAction")};
            return false;
        }
        pedido.mensagem = QString::fromStdString(req.body);
        return true;
    }
    QString notas(const QList<NotaFixture>& notas, const Pedido&) const override {
        QString conteudo = QStringLiteral("<ListaNotas>");
        for (const NotaFixture& n : notas)
            conteudo += n.teste();
        return conteudo + QStringLiteral("</ListaNotas>");
    }
    QString erros() const override {
        return QStringLiteral("<ListaMensagemRetorno><MensagemRetorno><Codigo>E1</Codigo>"
                              "<Mensagem>Erro simulado</Mensagem></MensagemRetorno></ListaMensagemRetorno>");
    }
    // Wrapped by corpo, this gives a RespostaTeste element with nothing inside.
    QString vazia() const override { return QString(); }
    QString corpo(const QString& mensagem) const override {
        return QStringLiteral("<RespostaTeste>") + mensagem + QStringLiteral("</RespostaTeste>");
    }
};

} // namespace

const Dialeto& dialetoTeste() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const Teste d;
    return d;
}

} // namespace nfse_standin
