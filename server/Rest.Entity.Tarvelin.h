#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

#include <QString>

#include <functional>
#include <memory>

// The seven dashboard reads, in the order of their server paths.
enum class TURLPainelPrincipal {
    tUrlPNotasSemManifestar,
    tUrlPDatUltimaConsulta,
    tUrlPUltNFSaidaIntegrada,
    tUrlPQtdeEntradaMes,
    tUrlPQtdeSaidaMes,
    tUrlPCTeEntradaMes,
    tURLDownloadPendente,
};

// Access to one server table (or one fixed server method) for one operation: created, used and
// freed by the same code block, never shared between threads. No operation throws: reads that fail
// return text beginning "ERRO", writes return text without "Sucess:", getID returns -1, and the
// file getters return empty text.
class TRestEntityTarvelin {
public:
    // A table with one key column, on the general path (or the archive database).
    TRestEntityTarvelin(const QString& TableName, const QString& FieldKeyName1, bool iBDArquivos = false);
    // A table with two key columns, for the two-key update.
    TRestEntityTarvelin(const QString& TableName, const QString& FieldKeyName1, const QString& FieldKeyName2,
                        bool iBDArquivos);
    // A fixed server method path (reports, files, last consultation), or the archive database.
    TRestEntityTarvelin(const QString& iURL, bool iBDArquivos);
    // A dashboard read.
    explicit TRestEntityTarvelin(TURLPainelPrincipal iTipoURL);
    // Text literals must not fall onto the (path, flag) constructor through a pointer-to-bool conversion.
    TRestEntityTarvelin(const QString&, const char*) = delete;
    virtual ~TRestEntityTarvelin();

    TRestEntityTarvelin(const TRestEntityTarvelin&) = delete;
    TRestEntityTarvelin& operator=(const TRestEntityTarvelin&) = delete;

    QString get(TFDMemTable& dataset, const QString& sql);
    QString put(TFDMemTable& dataset);
    QString post(TFDMemTable& dataset, const QString& key);
    QString post(TFDMemTable& dataset, const QString& key1, const QString& key2);
    QString delete_(TFDMemTable& dataset, const QString& key);
    int getID(const QString& sequence);

    QString getInfoPainelPrincipal(TFDMemTable& dataset, const QString& iKey);
    QString getDownloadPendente(TFDMemTable& dataset, const QString& iKey);
    QString getUiltmaConsulta(TFDMemTable& dataset, const QString& idEmpresa);
    QString getDanfe(const QString& iKey, const QString& iNomeArquivo);
    QString getDacte(const QString& iKey, const QString& iNomeArquivo);
    QString getDocumento(const QString& idArquivo, const QString& iNomeArquivo, const QString& idEmpresa);
    QString getRecibo(const QString& idEmpresa, const QString& idLoteDoc, const QString& iNomeArquivo);
    QString getRelatorioConfirmadas(const QString& idEmpresa, const QString& iNomeArquivo,
                                    const QString& iSelect, const QString& iDE, const QString& iATE);
    QString getFileUpdate();

    // A write succeeded when the server's answer says "Sucess:" (so spelt by the server).
    static bool Sucesso(const QString& answer) { return answer.contains(QLatin1String("Sucess:")); }

    static QString pathOf(TURLPainelPrincipal selector);

private:
    QString write(const std::function<QString()>& call);
    QString fileOrEmpty(const QStringList& segments);

    std::unique_ptr<TRestConexaoTarvelin> rest;
    TFDMemTable dsID;
    QString FTableName;
    QString FFieldKeyName1;
    QString FFieldKeyName2;
};
