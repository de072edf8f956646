#include "RelatorioServidor.h"

#include "Base64Servidor.h"
#include "Exception.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SaveFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <nlohmann/json.hpp>

#include <optional>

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

namespace {

// Reads a report answer as a stream, in document order, taking the value after every member named
// "EXCEL" (whatever its case) as the workbook's Base64 text, at any depth: servers put the member at
// the top, inside "result" or in an array of rows alike. Each such member read replaces the workbook
// taken before it; a value that is no Base64 text, or a break in the JSON, ends the reading with what
// was taken until then.
class LeitorPlanilha final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<QByteArray> planilha; // the last workbook read
    bool danificada = false;            // the reading ended at a member that holds no workbook
    bool interrompida = false;          // the reading ended at a break in the JSON
    bool recipiente = false;            // the answer is an object or an array

    bool key(string_t& nome) override {
        m_valorEPlanilha = QString::fromStdString(nome).toUpper() == QLatin1String("EXCEL");
        return true;
    }
    bool string(string_t& texto) override {
        if (!valor(false))
            return true;
        // In lines of 76 characters, as the server writes every Base64 text.
        auto bytes = decodificarBlob(QByteArray::fromStdString(texto));
        if (!bytes || bytes->isEmpty())
            return danificar();
        planilha = std::move(*bytes);
        return true;
    }
    // Any other value after the name is no workbook.
    bool null() override { return outroValor(false); }
    bool boolean(bool) override { return outroValor(false); }
    bool number_integer(number_integer_t) override { return outroValor(false); }
    bool number_unsigned(number_unsigned_t) override { return outroValor(false); }
    bool number_float(number_float_t, const string_t&) override { return outroValor(false); }
    bool binary(binary_t&) override { return outroValor(false); }
    bool start_object(std::size_t) override { return outroValor(true); }
    bool start_array(std::size_t) override { return outroValor(true); }
    bool end_object() override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        interrompida = true;
        return false;
    }

private:
    // A value begins: whether it is the one after a member "EXCEL" (the next value is not, unless
    // its own name says so).
    bool valor(bool abreRecipiente) {
        if (m_primeiro)
            recipiente = abreRecipiente;
        m_primeiro = false;
        const bool era = m_valorEPlanilha;
        m_valorEPlanilha = false;
        return era;
    }
    bool outroValor(bool abreRecipiente) { return valor(abreRecipiente) ? danificar() : true; }
    bool danificar() {
        danificada = true;
        return false;
    }

    bool m_valorEPlanilha = false;
    bool m_primeiro = true;
};

} // namespace

void RelatorioServidor::SalvaRelatorioExcel(const QString& resposta, const QString& arquivo) {
    const std::string texto = resposta.toStdString();
    LeitorPlanilha leitor;
    nlohmann::json::sax_parse(texto, &leitor);
    if (!leitor.planilha) {
        if (leitor.danificada)
            throw Exception(QStringLiteral("A planilha do relatório chegou danificada do servidor."));
        if (leitor.interrompida || !leitor.recipiente) {
            // What the server said instead, shortened: its answer is outside text of any size.
            const QString trecho = resposta.simplified();
            throw Exception(QStringLiteral("O servidor não gerou o relatório em Excel: ") +
                            (trecho.size() > 200 ? trecho.left(200) + QStringLiteral("…") : trecho));
        }
        throw Exception(QStringLiteral("A resposta do servidor não trouxe a planilha do relatório."));
    }
    try {
        QDir().mkpath(QFileInfo(arquivo).absolutePath());
        saveFileAtomically(arquivo, *leitor.planilha);
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Não foi possível gravar a planilha do relatório. ") + mensagemDe(e));
    }
}
