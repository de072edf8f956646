/*
 * Offers table and file operations over one server connection and turns failures into the form
 * each group of callers expects. The constructor fixes the class path and, for tables, the names
 * that later calls send. Some operations report failure in their return value, as error text, an
 * empty string or -1, while the reading and writing variants ler, inserir, atualizar and excluir
 * throw. Both kinds of write use the same connection calls and differ only in how the outcome is
 * judged. The connection can be absent, so it is tested before use.
 */
#include "Rest.Entity.Tarvelin.h"

#include "Exception.h"
#include "SqlText.h"

#include <functional>
#include <limits>

namespace {

// One-key and two-key tables are served under different class paths; archivePath replaces either
// when `iBDArquivos` is set.
const QString generalPath = QStringLiteral("TDSViewTarvelin/Tarvelin");
const QString twoKeyPath = QStringLiteral("TDSViewTarvelin2/Tarvelin2");
const QString archivePath = QStringLiteral("TDSViewArquivos/Arquivos");

} // namespace

// The switch has no default label, so a compiler that checks enum switches can point out a
// selector added without a path.
QString TRestEntityTarvelin::pathOf(TURLPainelPrincipal selector) {
    switch (selector) {
    case TURLPainelPrincipal::tUrlPNotasSemManifestar:
        return QStringLiteral("TDSViewTarvelinNFSemManifestar/TarvelinNFSemManifestar");
    case TURLPainelPrincipal::tUrlPDatUltimaConsulta:
        return QStringLiteral("TDSViewTarvelinUltConsulta/TarvelinUltConsulta");
    case TURLPainelPrincipal::tUrlPUltNFSaidaIntegrada:
        return QStringLiteral("TDSViewTarvelinUltNFSaida/TarvelinUltNFSaida");
    case TURLPainelPrincipal::tUrlPQtdeEntradaMes:
        return QStringLiteral("TDSViewTarvelinNFEntradaMes/TarvelinNFEntradaMes");
    case TURLPainelPrincipal::tUrlPQtdeSaidaMes:
        return QStringLiteral("TDSViewTarvelinNFSaidaMes/TarvelinNFSaidaMes");
    case TURLPainelPrincipal::tUrlPCTeEntradaMes:
        return QStringLiteral("TDSViewTarvelinCTeEntradaMes/TarvelinCTeEntradaMes");
    case TURLPainelPrincipal::tURLDownloadPendente:
        return QStringLiteral("TDSViewTarvelinDownloadPendente/TarvelinDownloadPendente");
    }
    // Reached only by a value outside the cases above; the connection would then address the
    // server root.
    return QString();
}

// The second key name stays empty, so objects built here are meant for the one-key operations.
TRestEntityTarvelin::TRestEntityTarvelin(const TRestServerConfig& config, const QString& TableName,
                                         const QString& FieldKeyName1, bool iBDArquivos)
    : m_registro(config.registro)
    , rest(std::make_unique<TRestConexaoTarvelin>(config, iBDArquivos ? archivePath : generalPath))
    , FTableName(TableName)
    , FFieldKeyName1(FieldKeyName1) {}

// Takes the two-key class path because its updates carry a second pair of name and value in the
// path.
TRestEntityTarvelin::TRestEntityTarvelin(const TRestServerConfig& config, const QString& TableName,
                                         const QString& FieldKeyName1, const QString& FieldKeyName2,
                                         bool iBDArquivos)
    : m_registro(config.registro)
    , rest(std::make_unique<TRestConexaoTarvelin>(config, iBDArquivos ? archivePath : twoKeyPath))
    , FTableName(TableName)
    , FFieldKeyName1(FieldKeyName1)
    , FFieldKeyName2(FieldKeyName2) {}

// Sets no table or key names, so it suits reads by SQL or by path segments. The archive flag wins
// over `iURL`. With neither, `rest` stays null and later operations fail with "Conexão não
// configurada.".
TRestEntityTarvelin::TRestEntityTarvelin(const TRestServerConfig& config, const QString& iURL,
                                         bool iBDArquivos)
    : m_registro(config.registro) {
    if (iBDArquivos)
        rest = std::make_unique<TRestConexaoTarvelin>(config, archivePath);
    else if (!iURL.isEmpty())
        rest = std::make_unique<TRestConexaoTarvelin>(config, iURL);
}

// The selector alone decides what is read; no table or key name is set here either.
TRestEntityTarvelin::TRestEntityTarvelin(const TRestServerConfig& config, TURLPainelPrincipal iTipoURL)
    : m_registro(config.registro)
    , rest(std::make_unique<TRestConexaoTarvelin>(config, pathOf(iTipoURL))) {}

TRestEntityTarvelin::~TRestEntityTarvelin() = default;

// Failures come back as text starting with "ERRO. ". ler recognises that prefix and cuts it by
// length, so the two must change together.
QString TRestEntityTarvelin::get(TFDMemTable& dataset, const QString& sql) {
    try {
        if (!rest)
            throw Exception(QStringLiteral("Conexão não configurada."));
        return rest->get(dataset, sql);
    } catch (const std::exception& e) {
        return QStringLiteral("ERRO. ") + mensagemDe(e);
    }
}

// On failure the result is the server's reply, a carriage return and the reason. The first part is
// empty when the request failed before any answer, since the connection clears its last reply at
// the start of an exchange.
QString TRestEntityTarvelin::write(const std::function<QString()>& call) {
    try {
        if (!rest)
            throw Exception(QStringLiteral("Conexão não configurada."));
        return call();
    } catch (const std::exception& e) {
        return (rest ? rest->lastReply() : QString()) + u'\r' + mensagemDe(e);
    }
}

// The lambda delays the use of `rest` until write has checked it and can catch what it throws. The
// other writes rely on the same order.
QString TRestEntityTarvelin::put(TFDMemTable& dataset) {
    return write([&] { return rest->put(dataset, FTableName); });
}

QString TRestEntityTarvelin::post(TFDMemTable& dataset, const QString& key) {
    return write([&] { return rest->post(dataset, FTableName, FFieldKeyName1, key); });
}

QString TRestEntityTarvelin::post(TFDMemTable& dataset, const QString& key1, const QString& key2) {
    return write([&] { return rest->post(dataset, FTableName, FFieldKeyName1, key1, FFieldKeyName2, key2); });
}

QString TRestEntityTarvelin::delete_(TFDMemTable& dataset, const QString& key) {
    return write([&] { return rest->delete_(dataset, FTableName, FFieldKeyName1, key); });
}

// Returns a positive id or -1. The cause of a failure goes to the log only, so callers must test
// for -1 before using the number.
int TRestEntityTarvelin::getID(const QString& sequence) {
    const QString origem = QStringLiteral("TRestEntityTarvelin.getID");
    try {
        if (!rest)
            throw Exception(QStringLiteral("Conexão não configurada."));
        // The name is sent as SQL text: only a bare name may go.
        const QString nome = SqlText::Identificador(sequence.toUpper());
        // The table is reused between calls, so the old column and rows are dropped first. ID is
        // declared as a 64-bit column so that the range check below can see a value too large for
        // int.
        dsID.Close();
        dsID.FieldDefs().Clear();
        dsID.FieldDefs().Add(QStringLiteral("ID"), TFieldType::ftLargeint);
        dsID.CreateDataSet();
        // Reading the next value advances the sequence: a number obtained but not used leaves a
        // gap, and repeating the call gives another one.
        rest->get(dsID, QStringLiteral("SELECT NEXT VALUE FOR ") + nome + QStringLiteral(" AS ID"));
        const TField* id = dsID.FindField(QStringLiteral("ID"));
        // Tells apart a reply without the column, one without rows and a null value from a real
        // number; the three end in the same error.
        if (!id || dsID.IsEmpty() || id->IsNull())
            throw Exception(QStringLiteral("A sequência %1 não devolveu um número.").arg(nome));
        const qint64 value = id->AsLargeInt();
        // 2147483648 is refused here instead of being narrowed to a wrong int. Zero and negatives
        // are refused too, so -1 cannot be mistaken for an id.
        if (value <= 0 || value > std::numeric_limits<int>::max())
            throw Exception(
                QStringLiteral("A sequência %1 devolveu um número fora da faixa: %2.").arg(nome).arg(value));
        return static_cast<int>(value);
    } catch (const std::exception& e) {
        // Logs the name as the caller gave it, cut to 60 characters, because it may be the very
        // text that was refused as an identifier.
        log().registrar(
            NivelRegistro::Erro, origem,
            QStringLiteral("Sem novo id da sequência \"%1\": %2").arg(sequence.left(60), mensagemDe(e)));
        return -1;
    }
}

// The throwing form of get. "ERRO. X" becomes an exception with message "X", the prefix being six
// characters long; an answer that starts with "ERRO" in another way is passed on whole.
void TRestEntityTarvelin::ler(TFDMemTable& dataset, const QString& sql) {
    const QString answer = get(dataset, sql);
    if (answer.startsWith(QLatin1String("ERRO")))
        throw EErroLeitura(answer.startsWith(QLatin1String("ERRO. ")) ? answer.mid(6) : answer);
}

// Fails in two ways: the exchange threw, or it went through but Sucesso does not accept the
// answer. Both end in EErroGravacao, with the table name in front.
void TRestEntityTarvelin::judgedWrite(const std::function<QString()>& call) {
    const QString falha = QStringLiteral("Não foi possível gravar em %1. ").arg(FTableName);
    QString answer;
    try {
        if (!rest)
            throw Exception(QStringLiteral("Conexão não configurada."));
        answer = call();
    } catch (const std::exception& e) {
        throw EErroGravacao(falha + mensagemDe(e));
    }
    if (!Sucesso(answer)) {
        // Only a short excerpt of what the server said: its answer is outside text of any size.
        const QString trecho = answer.simplified();
        // Whitespace was collapsed before measuring, so the limit counts visible text: 250
        // characters become the first 200 and an ellipsis.
        throw EErroGravacao(falha + QStringLiteral("O servidor não confirmou a gravação: ") +
                            (trecho.size() > 200 ? trecho.left(200) + QStringLiteral("…") : trecho));
    }
}

// Calls the connection directly and not this class's put, which would turn an exception into
// ordinary text before judgedWrite could see it. The three methods below do the same.
void TRestEntityTarvelin::inserir(TFDMemTable& dataset) {
    judgedWrite([&] { return rest->put(dataset, FTableName); });
}

void TRestEntityTarvelin::atualizar(TFDMemTable& dataset, const QString& key) {
    judgedWrite([&] { return rest->post(dataset, FTableName, FFieldKeyName1, key); });
}

void TRestEntityTarvelin::atualizar(TFDMemTable& dataset, const QString& key1, const QString& key2) {
    judgedWrite([&] { return rest->post(dataset, FTableName, FFieldKeyName1, key1, FFieldKeyName2, key2); });
}

// The rows in `dataset` are left as they are; a caller that shows them must remove the deleted one
// itself.
void TRestEntityTarvelin::excluir(TFDMemTable& dataset, const QString& key) {
    judgedWrite([&] { return rest->delete_(dataset, FTableName, FFieldKeyName1, key); });
}

QString TRestEntityTarvelin::getInfoPainelPrincipal(TFDMemTable& dataset, const QString& iKey) {
    try {
        // Carries the same "[TRest][get] " prefix that the connection adds to its own failures, so
        // the text has one form for either cause.
        if (!rest)
            throw Exception(QStringLiteral("[TRest][get] Conexão não configurada."));
        return rest->getInfoPainelPrincipal(dataset, iKey);
    } catch (const std::exception& e) {
        return QStringLiteral("ERRO GET: ") + mensagemDe(e);
    }
}

// Unlike the panel read above, this returns the whole reply rather than the VALOR column, and its
// failures start with "ERRO. ".
QString TRestEntityTarvelin::getDownloadPendente(TFDMemTable& dataset, const QString& iKey) {
    return get(dataset, iKey);
}

QString TRestEntityTarvelin::getUiltmaConsulta(TFDMemTable& dataset, const QString& idEmpresa) {
    try {
        if (!rest)
            throw Exception(QStringLiteral("Conexão não configurada."));
        return rest->getUltimaConsulta(dataset, idEmpresa);
    } catch (const std::exception& e) {
        // The caller gets an empty string with no reason, so this entry is where the cause can be
        // found.
        log().registrar(NivelRegistro::Erro, QStringLiteral("TRestEntityTarvelin.getUiltmaConsulta"),
                        QStringLiteral("Data da última consulta não lida (empresa %1): %2")
                            .arg(idEmpresa.left(20), mensagemDe(e)));
        return QString();
    }
}

// `operation` serves only to name the log origin. An empty result stands for failure, and the
// shared handling keeps the file methods below down to their segment lists.
QString TRestEntityTarvelin::fileOrEmpty(const char* operation, const QStringList& segments) {
    try {
        if (!rest)
            throw Exception(QStringLiteral("Conexão não configurada."));
        return rest->getFile(segments);
    } catch (const std::exception& e) {
        log().registrar(NivelRegistro::Erro,
                        QStringLiteral("TRestEntityTarvelin.") + QLatin1String(operation),
                        QStringLiteral("Arquivo não obtido do servidor: ") + mensagemDe(e));
        return QString();
    }
}

// Segments travel without names, so their order is what tells the server which value is which.
// Keep it when editing this method or the ones below.
QString TRestEntityTarvelin::getDanfe(const QString& iKey, const QString& iNomeArquivo) {
    return fileOrEmpty("getDanfe", {iKey, iNomeArquivo});
}

QString TRestEntityTarvelin::getDacte(const QString& iKey, const QString& iNomeArquivo) {
    return fileOrEmpty("getDacte", {iKey, iNomeArquivo});
}

QString TRestEntityTarvelin::getDocumento(const QString& idArquivo, const QString& iNomeArquivo,
                                          const QString& idEmpresa) {
    return fileOrEmpty("getDocumento", {idArquivo, iNomeArquivo, idEmpresa});
}

QString TRestEntityTarvelin::getRecibo(const QString& idEmpresa, const QString& idLoteDoc,
                                       const QString& iNomeArquivo) {
    return fileOrEmpty("getRecibo", {idEmpresa, idLoteDoc, iNomeArquivo});
}

// The values are escaped one by one, so a slash inside the select text or a date does not split
// the path into extra segments.
QString TRestEntityTarvelin::getRelatorioConfirmadas(const QString& idEmpresa, const QString& iNomeArquivo,
                                                     const QString& iSelect, const QString& iDE,
                                                     const QString& iATE) {
    return fileOrEmpty("getRelatorioConfirmadas", {idEmpresa, iNomeArquivo, iSelect, iDE, iATE});
}

// Sends no segments: the class path chosen at construction is itself the address of the package.
QString TRestEntityTarvelin::getFileUpdate() {
    return fileOrEmpty("getFileUpdate", {});
}
