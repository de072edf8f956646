#pragma once

// One dialect of the municipal stand-in: how a provider's request is checked and its query message
// found, and how its answers are written. Each dialect lives in its own file and is listed in
// Dialeto.cpp; the request path /<dialect>/<IBGE> picks it.

#include "Notas.h"

#include <QString>

#include <httplib.h>

namespace nfse_standin {

// What a dialect took from an accepted request.
struct Pedido {
    QString mensagem; // the query message, as the provider wrote it
    bool soap12 = false;
    int municipio = 0; // the IBGE code of the path
    QString empresa;   // the CNPJ of the company asking, when the message does not say it as <Cnpj>
    QString operacao;  // the service operation asked, for a dialect with more than one
};

// A refusal: the HTTP status and the text answered.
struct Recusa {
    int status = 0;
    QString motivo;
};

class Dialeto {
public:
    virtual ~Dialeto() = default;

    // Whether the client must show a certificate issued by the stand-in's client CA.
    virtual bool exigeCertificado() const { return true; }
    // Checks the request's media type, action and shape; a refusal when it is not this dialect's.
    virtual bool ler(const httplib::Request& req, Pedido& pedido, Recusa& recusa) const = 0;

    // The answer message (what the provider reads once the transport has unwrapped it) for these
    // notes, for a provider error list, and for no notes at all.
    virtual QString notas(const QList<NotaFixture>& notas, const Pedido& pedido) const = 0;
    virtual QString erros() const = 0;
    virtual QString vazia() const = 0;
    // The answer message of a script of this dialect's own (DIR/<CNPJ>/resposta naming it), built
    // from the notes the query covers; empty when the dialect has no script of that name.
    virtual QString roteiro(const QString& /*nome*/, const QList<NotaFixture>& /*notas*/,
                            const Pedido& /*pedido*/) const {
        return QString();
    }
    // The answer message as the operation of this request names it, for a dialect whose answer
    // element follows the operation asked (notas, erros and vazia write one form).
    virtual QString daOperacao(const QString& mensagem, const Pedido& /*pedido*/) const { return mensagem; }
    // The SOAP Body content carrying an answer message.
    virtual QString corpo(const QString& mensagem) const = 0;
    // The bytes and media type of the answer envelope around `corpo`, for a service that writes its
    // answers in an encoding of its own; false for the usual UTF-8 envelope.
    virtual bool envelope(const QString& corpo, bool soap12, QByteArray& bytes, std::string& tipo) const {
        (void)corpo, (void)soap12, (void)bytes, (void)tipo;
        return false;
    }
};

// The dialect of the name; null for an unknown one.
const Dialeto* dialeto(const QString& nome);

// ABRASF 1.00: one CompNfse of a fixture note, the issuer's municipality being `municipio`.
QString compNfseAbrasf1(const NotaFixture& nota, int municipio);
// ABRASF 1.00: the message list of the scripted provider error.
QString listaMensagemRetornoAbrasf1();

// ABRASF 2: one CompNfse of a fixture note, the issuer's municipality being `municipio`.
QString compNfseAbrasf2(const NotaFixture& nota, int municipio);

// A service that always announces the page after the one asked (`mensagem`'s Pagina), by script:
// "paginas-repetidas" answers every page with the query's notes, "paginas-novas" with new notes on
// every page (the query's notes renumbered by the page: Numero + 1000 x (page - 1)). The ListaNfse
// content (the CompNfse items and ProximaPagina) is set in `lista`; false for any other script.
bool paginaSemFim(const QString& roteiro, const QList<NotaFixture>& notas, const Pedido& pedido,
                  QString& lista);

} // namespace nfse_standin
