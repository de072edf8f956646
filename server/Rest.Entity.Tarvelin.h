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

// The server refused or could not serve an operation; the message is the reason, for the user.
class EErroServidor : public Exception {
public:
    using Exception::Exception;
};

// A read failed: the answer was no table (the "ERRO" forms of `get`).
class EErroLeitura : public EErroServidor {
public:
    using EErroServidor::EErroServidor;
};

// A write was not confirmed: the answer did not hold "Sucess:", or none came.
class EErroGravacao : public EErroServidor {
public:
    using EErroServidor::EErroServidor;
};

// Access to one server table (or one fixed server method) for one operation: created, used and
// freed by the same code block, never shared between threads. The text forms never throw: reads
// that fail return text beginning "ERRO", writes return text without "Sucess:", getID returns -1,
// and the file getters return empty text (the causes of the last two are logged). The judged forms
// (`ler`, `inserir`, `atualizar`, `excluir`) throw EErroLeitura / EErroGravacao instead, so a
// failure can never pass for an empty result or a done write.
class TRestEntityTarvelin {
public:
    // A table with one key column, on the general path (or the archive database).
    TRestEntityTarvelin(const TRestServerConfig& config, const QString& TableName,
                        const QString& FieldKeyName1, bool iBDArquivos = false);
    // A table with two key columns, for the two-key update.
    TRestEntityTarvelin(const TRestServerConfig& config, const QString& TableName,
                        const QString& FieldKeyName1, const QString& FieldKeyName2, bool iBDArquivos);
    // A fixed server method path (reports, files, last consultation), or the archive database.
    TRestEntityTarvelin(const TRestServerConfig& config, const QString& iURL, bool iBDArquivos);
    // A dashboard read.
    TRestEntityTarvelin(const TRestServerConfig& config, TURLPainelPrincipal iTipoURL);
    // Text literals must not fall onto the (path, flag) constructor through a pointer-to-bool conversion.
    TRestEntityTarvelin(const TRestServerConfig&, const QString&, const char*) = delete;
    virtual ~TRestEntityTarvelin();

    TRestEntityTarvelin(const TRestEntityTarvelin&) = delete;
    TRestEntityTarvelin& operator=(const TRestEntityTarvelin&) = delete;

    QString get(TFDMemTable& dataset, const QString& sql);
    // The write forms answer the server's text: a caller must judge it (Sucesso) or use the
    // throwing forms below.
    [[nodiscard]] QString put(TFDMemTable& dataset);
    [[nodiscard]] QString post(TFDMemTable& dataset, const QString& key);
    [[nodiscard]] QString post(TFDMemTable& dataset, const QString& key1, const QString& key2);
    [[nodiscard]] QString delete_(TFDMemTable& dataset, const QString& key);
    // -1 when anything fails, a sequence name that is not a bare SQL name included (logged).
    int getID(const QString& sequence);

    // `get` that throws EErroLeitura with the reason when the answer is not a table.
    void ler(TFDMemTable& dataset, const QString& sql);
    // `put`, `post` (one or two keys) and `delete_` that throw EErroGravacao unless the server
    // confirmed the write with "Sucess:".
    void inserir(TFDMemTable& dataset);
    void atualizar(TFDMemTable& dataset, const QString& key);
    void atualizar(TFDMemTable& dataset, const QString& key1, const QString& key2);
    void excluir(TFDMemTable& dataset, const QString& key);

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
    void judgedWrite(const std::function<QString()>& call);
    QString fileOrEmpty(const char* operation, const QStringList& segments);
    IRegistro& log() const { return registroOuNulo(m_registro); }

    std::shared_ptr<IRegistro> m_registro;
    std::unique_ptr<TRestConexaoTarvelin> rest;
    TFDMemTable dsID;
    QString FTableName;
    QString FFieldKeyName1;
    QString FFieldKeyName2;
};
