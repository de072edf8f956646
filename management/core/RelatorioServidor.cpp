#include "RelatorioServidor.h"

#include "Exception.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SaveFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

RelatorioServidor::RelatorioServidor(TRestServerConfig servidor, QString baseDocumentos)
    : m_servidor(std::move(servidor))
    , m_base(std::move(baseDocumentos)) {
    if (!m_base.endsWith(u'/'))
        m_base += u'/';
}

QString RelatorioServidor::caminho(Metodo metodo) {
    switch (metodo) {
    case Metodo::Danfe:
        return QStringLiteral("TdmReport/getDanfe");
    case Metodo::Dacte:
        return QStringLiteral("TdmReport/getDacte");
    case Metodo::DanfeSaida:
        return QStringLiteral("TdmReport/getDanfeSaida");
    case Metodo::RelatorioSimples:
        return QStringLiteral("TdmReport/GetRelatorioSimples");
    case Metodo::RelatorioSimplesExcel:
        return QStringLiteral("TdmReport/GetRelatorioSimplesExcel");
    case Metodo::RelatorioConfirmadas:
        return QStringLiteral("TdmReport/GetRelatorioConfirmadas");
    case Metodo::RelatorioConfirmadasExcel:
        return QStringLiteral("TdmReport/GetRelatorioConfirmadasExcel");
    case Metodo::ReciboLotes:
        return QStringLiteral("TdmReport/GetReciboLotes");
    case Metodo::DocumentoLote:
        return QStringLiteral("TdmReport/GetDocumento");
    }
    return QString();
}

QString RelatorioServidor::sufixo(Metodo metodo) {
    switch (metodo) {
    case Metodo::Danfe:
    case Metodo::DanfeSaida:
        return QStringLiteral("-nfe.pdf");
    case Metodo::Dacte:
        return QStringLiteral("-cte.pdf");
    case Metodo::RelatorioSimples:
    case Metodo::RelatorioConfirmadas:
    case Metodo::ReciboLotes:
    case Metodo::DocumentoLote:
        return QStringLiteral(".pdf");
    default:
        return QString();
    }
}

QString RelatorioServidor::numeroAleatorio() {
    return QString::number(QRandomGenerator::system()->generate64());
}

QString RelatorioServidor::nomeDanfe(qint64 nfeId) {
    return TQDUtils::geraMD5(numeroAleatorio() + QString::number(nfeId));
}

QString RelatorioServidor::nomeDanfeSaida(qint64 saidaId) {
    return numeroAleatorio() + QString::number(saidaId);
}

QString RelatorioServidor::nomeRelatorio(bool confirmadas) {
    const quint32 limite = confirmadas ? 1804 : 418;
    return numeroAleatorio() +
           TQDUtils::geraMD5(QString::number(QRandomGenerator::system()->bounded(limite)));
}

QString RelatorioServidor::endereco(const QString& empresaId, const QString& nome, Metodo metodo) const {
    return m_base + TQDUtils::geraMD5(empresaId) + u'/' + nome + sufixo(metodo);
}

QString RelatorioServidor::BuscaDanfe(const QString& nome, qint64 chave) const {
    return renderizarPorChave(Metodo::Danfe, chave, nome);
}

QString RelatorioServidor::BuscaDacte(const QString& nome, qint64 chave) const {
    return renderizarPorChave(Metodo::Dacte, chave, nome);
}

QString RelatorioServidor::BuscaDanfeSaida(const QString& nome, qint64 chave) const {
    return renderizarPorChave(Metodo::DanfeSaida, chave, nome);
}

QString RelatorioServidor::renderizarPorChave(Metodo metodo, qint64 chave, const QString& nome) const {
    TRestEntityTarvelin entidade(m_servidor, caminho(metodo), false);
    const QString key = QString::number(chave);
    return metodo == Metodo::Dacte ? entidade.getDacte(key, nome) : entidade.getDanfe(key, nome);
}

QString RelatorioServidor::GeraRelatorio(Metodo metodo, const QString& empresaId, const QString& nome,
                                         const QString& select, const QString& de, const QString& ate) const {
    TRestEntityTarvelin entidade(m_servidor, caminho(metodo), false);
    return entidade.getRelatorioConfirmadas(empresaId, nome, select, de, ate);
}

QString RelatorioServidor::BuscaRecibo(const QString& empresaId, qint64 lote, const QString& nome) const {
    TRestEntityTarvelin entidade(m_servidor, caminho(Metodo::ReciboLotes), false);
    return entidade.getRecibo(empresaId, QString::number(lote), nome);
}

QString RelatorioServidor::BuscaDocumento(qint64 arquivo, const QString& nome,
                                          const QString& empresaId) const {
    TRestEntityTarvelin entidade(m_servidor, caminho(Metodo::DocumentoLote), false);
    return entidade.getDocumento(QString::number(arquivo), nome, empresaId);
}

bool RelatorioServidor::sucesso(const QString& resposta) {
    return TRestEntityTarvelin::Sucesso(resposta);
}

void RelatorioServidor::SalvaRelatorioExcel(const QString& resposta, const QString& arquivo) {
    const QJsonDocument doc = QJsonDocument::fromJson(resposta.toUtf8());
    if (!doc.isObject()) {
        // What the server said instead, shortened: its answer is outside text of any size.
        const QString trecho = resposta.simplified();
        throw Exception(QStringLiteral("O servidor não gerou o relatório em Excel: ") +
                        (trecho.size() > 200 ? trecho.left(200) + QStringLiteral("…") : trecho));
    }
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (it.key().toUpper() != QLatin1String("EXCEL"))
            continue;
        const auto bytes = QByteArray::fromBase64Encoding(it.value().toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        if (!it.value().isString() || !bytes || bytes.decoded.isEmpty())
            throw Exception(QStringLiteral("A planilha do relatório chegou danificada do servidor."));
        try {
            QDir().mkpath(QFileInfo(arquivo).absolutePath());
            saveFileAtomically(arquivo, bytes.decoded);
        } catch (const std::exception& e) {
            throw Exception(QStringLiteral("Não foi possível gravar a planilha do relatório. ") +
                            mensagemDe(e));
        }
        return;
    }
    throw Exception(QStringLiteral("A resposta do servidor não trouxe a planilha do relatório."));
}
