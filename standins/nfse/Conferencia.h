#pragma once

// What the stand-in checks in the query messages of the services that sign them or carry them as
// escaped text, shared by those dialects: the message's shape and values, the header record and
// the XML signature.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "Dialeto.h"

#include <httplib.h>

namespace nfse_standin {

// The ABRASF 1.00 query ConsultarNfseEnvio: root and criteria in `nsMensagem`, Cnpj and
// InscricaoMunicipal of the Prestador in `nsTipos`; a 14-digit CNPJ, a registration of 1 to 15
// characters, dates as yyyy-mm-dd. Empty when the message is right, else the reason.
QString conferirConsulta(const QString& mensagem, const char* nsMensagem, const char* nsTipos);

// The Ginfes version 3 header record: cabecalho versao="3" holding versaoDados 3.
QString conferirCabecalhoV03(const QString& cabecalho);

// An enveloped signature of the message's root, last child of the root, that verifies with the
// certificate it carries, that certificate being the one the client showed on the connection.
QString conferirAssinatura(const QString& mensagem, const httplib::Request& req);

// The SOAP request `envelope` in the namespace `nsSoap` whose Body holds one element `operacao`
// holding exactly the elements `partes`, in that order and without a namespace; their texts
// (unescaped by the parse) go to `textos`, the operation's namespace to `nsOperacao`; with no `partes`
// the operation must hold one element, the message itself. Empty when the
// envelope has that form, else the reason. With `nsPartes` the parts are in that namespace instead.
QString lerPartes(const QByteArray& envelope, const char* nsSoap, const char* operacao,
                  const QStringList& partes, QStringList& textos, QString& nsOperacao,
                  const char* nsPartes = nullptr);

// Every tag of `xml` given the prefix (the markup the stand-ins write has no prefixes of its own).
QString prefixar(const QString& xml, const QString& prefixo);

// Ginfes' version 3 answer ConsultarNfseResposta (ns2:, its types tc:) holding `conteudo`, after
// `declaracao`; its ListaNfse of these notes; its message list of the scripted provider error.
QString respostaGinfesV03(const QString& conteudo, const QString& declaracao);
QString listaGinfesV03(const QList<NotaFixture>& notas, int municipio);
QString errosGinfesV03();

// Whether the request is the SOAP 1.1 operation `operacao` of one of `servicos` carrying, as
// escaped text in `partes`, the version 3 header and the signed version 3 query; the message goes
// to `pedido`, else the refusal to `recusa`.
bool lerConsultaV03(const httplib::Request& req, const char* operacao, const QStringList& partes,
                    const QStringList& servicos, Pedido& pedido, Recusa& recusa);

} // namespace nfse_standin
