/*
 * Carries out one request to the application server per call and hands back the reply text. The
 * public operations build a path from encoded segments and go through execute, which adds the
 * login, the limits and the body, and loads the rows of a read. The last reply is the state that
 * changes between calls: it is emptied at the start of an exchange and filled whether the request
 * succeeds or fails, so read it before the next call.
 */
#include "Rest.Conexao.Tarvelin.h"

#include "DataSetConverter.h"
#include "InstallationSettings.h"
#include "QDUtils.h"
#include "TFDMemTable.h"
#include "Tarefas.h"

#include <QStringList>
#include <QUrl>

// The trailing slash is needed because the class path is appended to it directly.
QString TRestServerConfig::rootUrl() const {
    return QStringLiteral("https://%1:%2/datasnap/rest/").arg(host).arg(port);
}

// The reply limit and the log keep their defaults here, so a caller that wants failures logged
// must set `registro` on the result.
TRestServerConfig TRestServerConfig::fromSettings(const InstallationSettings& settings) {
    TRestServerConfig c;
    c.host = settings.appServerHost();
    c.port = settings.appServerPort();
    c.user = settings.appServerUser();
    c.password = settings.appServerPassword();
    c.timeoutSeconds = settings.appServerTimeoutSeconds();
    c.caFile = settings.caFile();
    return c;
}

TRestConexaoTarvelin::TRestConexaoTarvelin(const TRestServerConfig& config, const QString& baseUrl)
    : m_config(config) {
    // Set in the body because m_baseUrl is declared before m_config: an initializer reading
    // m_config would run before it is constructed.
    m_baseUrl = m_config.rootUrl() + baseUrl;
}

TRestConexaoTarvelin::~TRestConexaoTarvelin() = default;

// The marks must go in first: "a/b" becomes "a[&]b" and then "a%5B%26%5Db". The other way round,
// the percent signs of the encoding would themselves be turned into marks.
QString TRestConexaoTarvelin::encodeSegment(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(TQDUtils::adjustParameter(text)));
}

// `dataset` may be null only with Body::None; the other bodies dereference it.
QString TRestConexaoTarvelin::execute(TRESTRequestMethod method, const QString& resource,
                                      TFDMemTable* dataset, Body body) {
    m_lastReply.clear();
    // The client objects live for this call only and go however it ends.
    THTTPBasicAuthenticator authenticator(m_config.user, m_config.password);
    // Declared after the authenticator it points to, so it is destroyed first.
    TRESTClient client(m_baseUrl);
    client.Authenticator = &authenticator;
    client.CaFile = m_config.caFile;
    TRESTResponse response;
    TRESTRequest request(client, response);
    request.Method = method;
    request.Resource = resource;
    request.Timeout = m_config.timeoutSeconds > 0 ? m_config.timeoutSeconds * 1000 : 0;
    request.MaxResponseBytes = m_config.limiteResposta;
    // A read made by a work whose owner stops is abandoned: nobody waits for its answer any more,
    // and it fails as any read that did not reach the server. A write goes on to its answer, so that
    // what was sent is known.
    if (method == TRESTRequestMethod::rmGET)
        request.Cancel = tarefas::paradaDestaThread();

    // An empty table throws here, before anything is sent, and leaves the last reply empty.
    if (body != Body::None) {
        const auto json =
            DataSetToJSON(*dataset, body == Body::AllFields ? TJSONFields::All : TJSONFields::Assigned);
        if (!json)
            throw Exception(QStringLiteral("Não há registros para gravar."));
        request.AddBody(*json, "application/json");
    }
    // Keeps what the server said with the failure, then lets the same exception go on; the write
    // methods of the entity layer put that reply into their error text.
    try {
        request.Execute();
    } catch (...) {
        m_lastReply = response.Content();
        throw;
    }
    m_lastReply = response.Content();
    // Only reads load rows: a write's reply is its outcome, and the caller's rows stay as sent.
    if (method == TRESTRequestMethod::rmGET && dataset)
        TRESTResponseDataSetAdapter(response, *dataset).UpdateDataSet();
    return m_lastReply;
}

QString TRestConexaoTarvelin::get(TFDMemTable& dataset, const QString& sql) {
    return execute(TRESTRequestMethod::rmGET, u'/' + encodeSegment(sql), &dataset, Body::None);
}

QString TRestConexaoTarvelin::put(TFDMemTable& dataset, const QString& table) {
    return execute(TRESTRequestMethod::rmPUT, u'/' + encodeSegment(table), &dataset, Body::AllFields);
}

// The empty strings at both ends become a leading and a trailing slash, as in "/T/ID/5/". The
// two-key form has no trailing one: "/T/K1/1/K2/2".
QString TRestConexaoTarvelin::post(TFDMemTable& dataset, const QString& table, const QString& keyField,
                                   const QString& key) {
    const QString resource =
        QStringList{QString(), encodeSegment(table), encodeSegment(keyField), encodeSegment(key), QString()}
            .join(u'/');
    return execute(TRESTRequestMethod::rmPOST, resource, &dataset, Body::AssignedFields);
}

QString TRestConexaoTarvelin::post(TFDMemTable& dataset, const QString& table, const QString& keyField1,
                                   const QString& key1, const QString& keyField2, const QString& key2) {
    const QString resource =
        QStringList{QString(),           encodeSegment(table),     encodeSegment(keyField1),
                    encodeSegment(key1), encodeSegment(keyField2), encodeSegment(key2)}
            .join(u'/');
    return execute(TRESTRequestMethod::rmPOST, resource, &dataset, Body::AssignedFields);
}

// The row to delete is named by the path alone; `dataset` is neither sent nor changed.
QString TRestConexaoTarvelin::delete_(TFDMemTable& dataset, const QString& table, const QString& keyField,
                                      const QString& key) {
    const QString resource =
        QStringList{QString(), encodeSegment(table), encodeSegment(keyField), encodeSegment(key)}.join(u'/');
    return execute(TRESTRequestMethod::rmDELETE, resource, &dataset, Body::None);
}

// The rows are loaded into `dataset` before VALOR is looked up in it. A missing column is an
// error, while an empty value falls back to the whole reply.
QString TRestConexaoTarvelin::valorOrReply(TFDMemTable& dataset, const QString& resource) {
    try {
        const QString reply = execute(TRESTRequestMethod::rmGET, resource, &dataset, Body::None);
        const TField* valor = dataset.FindField(QStringLiteral("VALOR"));
        if (!valor)
            throw Exception(QStringLiteral("Resposta sem a coluna VALOR."));
        const QString value = valor->AsString();
        return value.isEmpty() ? reply : value;
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("[TRest][get] ") + e.message());
    }
}

// Has the same request form as getUltimaConsulta; the class path given at construction decides
// what is read.
QString TRestConexaoTarvelin::getInfoPainelPrincipal(TFDMemTable& dataset, const QString& iKey) {
    return valorOrReply(dataset, u'/' + encodeSegment(iKey));
}

QString TRestConexaoTarvelin::getUltimaConsulta(TFDMemTable& dataset, const QString& idEmpresa) {
    return valorOrReply(dataset, u'/' + encodeSegment(idEmpresa));
}

// An empty list reads the class path itself. The null table keeps execute from parsing the reply
// as rows.
QString TRestConexaoTarvelin::getFile(const QStringList& segments) {
    QString resource;
    for (const QString& s : segments)
        resource += u'/' + encodeSegment(s);
    return execute(TRESTRequestMethod::rmGET, resource, nullptr, Body::None);
}
