/*
 * Writes the XML of a company's invoices not yet marked as integrated into folders by year, month
 * and supplier, then marks each one on the server. For each row, copiar gets the path from
 * arquivoDaNota, decodes the stored content, saves it and only then sets the mark. That order
 * means an interruption leads to a second copy, not to a missing file. A failure with one invoice
 * is logged and the next one follows; Resultado gathers the outcome and aviso words it for the
 * user.
 */
#include "CopiaXmlFornecedor.h"

#include "Exception.h"
#include "FiscalText.h"
#include "JsonRows.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SafePath.h"
#include "SaveFile.h"
#include "SqlText.h"
#include "TFDMemTable.h"

#include <QDir>
#include <QFileInfo>

// Year, month and number come from the access key. A key starting with 352403 leads to "2024", the
// name of month 03 and the supplier's folder; its nine digits from index 25 name the file, as in
// 000001234.xml. An empty result means that no path can be built.
QString CopiaXmlFornecedor::arquivoDaNota(const QString& pasta, const QString& chave,
                                          const QString& emitente) {
    if (!fiscaltext::hasAccessKeyForm(chave))
        return QString();
    QString nome = emitente;
    // A slash in the name would open another folder level, so "A/B LTDA" goes on as "A-B LTDA".
    nome.replace(u'/', u'-');
    const QString mes = TQDUtils::getNomeMes(chave.mid(4, 2));
    if (mes.isEmpty())
        return QString();
    QDir d(pasta);
    const QString subpasta =
        QStringLiteral("20") + chave.mid(2, 2) + u'/' + mes + u'/' + safePathComponent(nome.toUpper());
    return QDir(d.filePath(subpasta)).filePath(chave.mid(25, 9) + QStringLiteral(".xml"));
}

// A failed read stands alone, since nothing was copied then. Files that could not be written
// appear only in the log, not here. Empty means there is nothing to tell.
QString CopiaXmlFornecedor::Resultado::aviso() const {
    if (!falhaLeitura.isEmpty())
        return falhaLeitura;
    if (naoMarcadas.isEmpty())
        return QString();
    return QStringLiteral("%1 XML de fornecedor copiado(s), mas %2 nota(s) não puderam ser marcadas como "
                          "integradas no servidor e serão copiadas novamente:\r")
               .arg(gravados)
               .arg(naoMarcadas.size()) +
           naoMarcadas.join(u'\r');
}

CopiaXmlFornecedor::Resultado CopiaXmlFornecedor::copiar(const TRestServerConfig& servidor,
                                                         const QString& idEmpresa, const QString& pasta) {
    Resultado resultado;
    // A blank or missing folder ends the run with an empty result, before any request to the
    // server.
    if (pasta.trimmed().isEmpty() || !QFileInfo(pasta).isDir())
        return resultado;
    bool ok = false;
    const qint64 id = idEmpresa.toLongLong(&ok);
    if (!ok)
        return resultado;
    TFDMemTable notas;
    try {
        TRestEntityTarvelin(servidor, QStringLiteral("NFE"), QStringLiteral("NFE_ID"))
            .ler(notas,
                 QStringLiteral("SELECT NFE_ID,NFE_NUMERO,NFE_DATA_EMISSAO,NFE_CNPJ_EMIT,NFE_RAZAO_"
                                "EMIT,NFE_INTEGRADO,NFEXML_ARQUIVO,NFE_CHAVE FROM dbo.NFE INNER "
                                "JOIN NFE_XML ON(NFEXML_FK_NFE = NFE_ID) WHERE NFE.NFE_FK_EMPRESA = ") +
                     SqlText::Id(id) + QStringLiteral("  AND NFE_INTEGRADO = 'N'"));
    } catch (const EErroLeitura& e) {
        // Only a read error is turned into a result; other exceptions of the query reach the
        // caller.
        resultado.falhaLeitura =
            QStringLiteral("Não foi possível ler as notas para copiar o XML de fornecedor. ") + e.message();
        servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("CopiaXmlFornecedor"),
                                 resultado.falhaLeitura);
        return resultado;
    }
    // The field is fetched once and follows the table's current row, so inside the loop it gives
    // the id of each invoice in turn.
    TField* nfeId = notas.FindField(QStringLiteral("NFE_ID"));
    notas.First();
    if (!nfeId || notas.IsEmpty() || nfeId->AsLargeInt() <= 0)
        return resultado;
    for (; !notas.Eof(); notas.Next()) {
        const QString emitente = notas.FieldByName(QStringLiteral("NFE_RAZAO_EMIT"))->AsString();
        const QString chave = notas.FieldByName(QStringLiteral("NFE_CHAVE"))->AsString().trimmed();
        TField* xml = notas.FieldByName(QStringLiteral("NFEXML_ARQUIVO"));
        // An invoice skipped here or below keeps its "N", so the next run selects it again.
        if (emitente.isEmpty() || chave.isEmpty() || xml->IsNull())
            continue;
        const QString arquivo = arquivoDaNota(pasta, chave, emitente);
        if (arquivo.isEmpty())
            continue; // a key that is not one never names a file
        const auto conteudo = bytesDoBlob(*xml);
        if (!conteudo) {
            servidor.log().registrar(
                NivelRegistro::Erro, QStringLiteral("CopiaXmlFornecedor"),
                QStringLiteral("XML da nota %1 não gravado: conteúdo Base64 inválido.").arg(chave));
            continue;
        }
        try {
            saveFileAtomically(arquivo, *conteudo);
        } catch (const std::exception& e) {
            servidor.log().registrar(
                NivelRegistro::Erro, QStringLiteral("CopiaXmlFornecedor"),
                QStringLiteral("XML da nota %1 não gravado: %2").arg(chave, mensagemDe(e)));
            continue;
        }
        // Only a file found on disk is counted and leads to the mark.
        if (!QFileInfo::exists(arquivo))
            continue;
        ++resultado.gravados;
        const qint64 idNota = nfeId->AsLargeInt();
        try {
            // A second table with just the key and the mark keeps the joined XML columns out of
            // the update.
            TFDMemTable marca;
            TRestEntityTarvelin entidade(servidor, QStringLiteral("NFE"), QStringLiteral("NFE_ID"));
            entidade.ler(marca, QStringLiteral("SELECT NFE_ID,NFE_INTEGRADO FROM dbo.NFE WHERE NFE_ID = ") +
                                    SqlText::Id(idNota));
            marca.First();
            if (!marca.IsEmpty() && marca.FieldByName(QStringLiteral("NFE_ID"))->AsLargeInt() > 0) {
                marca.Edit();
                marca.FieldByName(QStringLiteral("NFE_INTEGRADO"))->SetAsString(QStringLiteral("S"));
                marca.Post();
                entidade.atualizar(marca, SqlText::Id(idNota));
            }
        } catch (const std::exception& e) {
            // The file stays and remains counted in gravados; the line kept here tells the user
            // which invoice will be copied again.
            const QString linha = QStringLiteral("Nota %1: %2").arg(chave, mensagemDe(e));
            servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("CopiaXmlFornecedor"), linha);
            resultado.naoMarcadas << linha;
        }
    }
    return resultado;
}
