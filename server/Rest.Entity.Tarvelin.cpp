#include "Rest.Entity.Tarvelin.h"

#include "Exception.h"

#include <functional>
#include <limits>

namespace {

const QString generalPath = QStringLiteral("TDSViewTarvelin/Tarvelin");
const QString twoKeyPath = QStringLiteral("TDSViewTarvelin2/Tarvelin2");
const QString archivePath = QStringLiteral("TDSViewArquivos/Arquivos");

} // namespace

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
    return QString();
}

TRestEntityTarvelin::TRestEntityTarvelin(const QString& TableName, const QString& FieldKeyName1,
                                         bool iBDArquivos)
    : rest(std::make_unique<TRestConexaoTarvelin>(iBDArquivos ? archivePath : generalPath))
    , FTableName(TableName)
    , FFieldKeyName1(FieldKeyName1) {}

TRestEntityTarvelin::TRestEntityTarvelin(const QString& TableName, const QString& FieldKeyName1,
                                         const QString& FieldKeyName2, bool iBDArquivos)
    : rest(std::make_unique<TRestConexaoTarvelin>(iBDArquivos ? archivePath : twoKeyPath))
    , FTableName(TableName)
    , FFieldKeyName1(FieldKeyName1)
    , FFieldKeyName2(FieldKeyName2) {}

TRestEntityTarvelin::TRestEntityTarvelin(const QString& iURL, bool iBDArquivos) {
    if (iBDArquivos)
        rest = std::make_unique<TRestConexaoTarvelin>(archivePath);
    else if (!iURL.isEmpty())
        rest = std::make_unique<TRestConexaoTarvelin>(iURL);
}

TRestEntityTarvelin::TRestEntityTarvelin(TURLPainelPrincipal iTipoURL)
    : rest(std::make_unique<TRestConexaoTarvelin>(pathOf(iTipoURL))) {}

TRestEntityTarvelin::~TRestEntityTarvelin() = default;

QString TRestEntityTarvelin::get(TFDMemTable& dataset, const QString& sql) {
    try {
        if (!rest)
            throw Exception(QStringLiteral("Conexão não configurada."));
        return rest->get(dataset, sql);
    } catch (const std::exception& e) {
        return QStringLiteral("ERRO. ") + mensagemDe(e);
    }
}

QString TRestEntityTarvelin::write(const std::function<QString()>& call) {
    try {
        if (!rest)
            throw Exception(QStringLiteral("Conexão não configurada."));
        return call();
    } catch (const std::exception& e) {
        return (rest ? rest->lastReply() : QString()) + u'\r' + mensagemDe(e);
    }
}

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

int TRestEntityTarvelin::getID(const QString& sequence) {
    try {
        if (!rest)
            return -1;
        dsID.Close();
        dsID.FieldDefs().Clear();
        dsID.FieldDefs().Add(QStringLiteral("ID"), TFieldType::ftLargeint);
        dsID.CreateDataSet();
        rest->get(dsID,
                  QStringLiteral("SELECT NEXT VALUE FOR ") + sequence.toUpper() + QStringLiteral(" AS ID"));
        const TField* id = dsID.FieldByName(QStringLiteral("ID"));
        if (dsID.IsEmpty() || id->IsNull())
            return -1;
        const qint64 value = id->AsLargeInt();
        return value > 0 && value <= std::numeric_limits<int>::max() ? static_cast<int>(value) : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

QString TRestEntityTarvelin::getInfoPainelPrincipal(TFDMemTable& dataset, const QString& iKey) {
    try {
        if (!rest)
            throw Exception(QStringLiteral("[TRest][get] Conexão não configurada."));
        return rest->getInfoPainelPrincipal(dataset, iKey);
    } catch (const std::exception& e) {
        return QStringLiteral("ERRO GET: ") + mensagemDe(e);
    }
}

QString TRestEntityTarvelin::getDownloadPendente(TFDMemTable& dataset, const QString& iKey) {
    return get(dataset, iKey);
}

QString TRestEntityTarvelin::getUiltmaConsulta(TFDMemTable& dataset, const QString& idEmpresa) {
    try {
        return rest ? rest->getUltimaConsulta(dataset, idEmpresa) : QString();
    } catch (const std::exception&) {
        return QString();
    }
}

QString TRestEntityTarvelin::fileOrEmpty(const QStringList& segments) {
    try {
        return rest ? rest->getFile(segments) : QString();
    } catch (const std::exception&) {
        return QString();
    }
}

QString TRestEntityTarvelin::getDanfe(const QString& iKey, const QString& iNomeArquivo) {
    return fileOrEmpty({iKey, iNomeArquivo});
}

QString TRestEntityTarvelin::getDacte(const QString& iKey, const QString& iNomeArquivo) {
    return fileOrEmpty({iKey, iNomeArquivo});
}

QString TRestEntityTarvelin::getDocumento(const QString& idArquivo, const QString& iNomeArquivo,
                                          const QString& idEmpresa) {
    return fileOrEmpty({idArquivo, iNomeArquivo, idEmpresa});
}

QString TRestEntityTarvelin::getRecibo(const QString& idEmpresa, const QString& idLoteDoc,
                                       const QString& iNomeArquivo) {
    return fileOrEmpty({idEmpresa, idLoteDoc, iNomeArquivo});
}

QString TRestEntityTarvelin::getRelatorioConfirmadas(const QString& idEmpresa, const QString& iNomeArquivo,
                                                     const QString& iSelect, const QString& iDE,
                                                     const QString& iATE) {
    return fileOrEmpty({idEmpresa, iNomeArquivo, iSelect, iDE, iATE});
}

QString TRestEntityTarvelin::getFileUpdate() {
    return fileOrEmpty({});
}
