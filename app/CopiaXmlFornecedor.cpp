/*
 * Writes the XML of one company's notes still flagged 'N' to disk and then flags them 'S' on the
 * server. copiar reads the notes with one query, gets each target path from arquivoDaNota, saves
 * the decoded XML and only then posts the flag. Since the flag follows the file, a note whose file
 * could not be written is selected again by the next run. A failure on one note does not stop the
 * others.
 */
#include "CopiaXmlFornecedor.h"

#include "FiscalText.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SafePath.h"
#include "SaveFile.h"
#include "SqlText.h"
#include "TFDMemTable.h"

#include <QDir>
#include <QFileInfo>

QString CopiaXmlFornecedor::arquivoDaNota(const QString& pasta, const QString& chave,
                                          const QString& emitente) {
    if (!fiscaltext::hasAccessKeyForm(chave))
        return QString();
    QString nome = emitente;
    // Done before safePathComponent so that an issuer such as "A/B" becomes the single folder name
    // "A-B".
    nome.replace(u'/', u'-');
    const QString mes = TQDUtils::getNomeMes(chave.mid(4, 2));
    // A key can have the right form and still carry a month without a name; such a key yields no
    // path.
    if (mes.isEmpty())
        return QString();
    QDir d(pasta);
    // Counting from 0, the key holds the year at 2-3, the month at 4-5 and the note number at
    // 25-33. With "2211" at position 2, the path starts with 2022 and the name of month 11.
    const QString subpasta =
        QStringLiteral("20") + chave.mid(2, 2) + u'/' + mes + u'/' + safePathComponent(nome.toUpper());
    return QDir(d.filePath(subpasta)).filePath(chave.mid(25, 9) + QStringLiteral(".xml"));
}

int CopiaXmlFornecedor::copiar(const QString& idEmpresa, const QString& pasta) {
    if (pasta.trimmed().isEmpty() || !QFileInfo(pasta).isDir())
        return 0;
    bool ok = false;
    // The id is turned into a number before it enters the SQL, so text that is not an integer ends
    // the call with 0.
    const qint64 id = idEmpresa.toLongLong(&ok);
    if (!ok)
        return 0;
    TFDMemTable notas;
    const QString lido =
        TRestEntityTarvelin(QStringLiteral("NFE"), QStringLiteral("NFE_ID"))
            .get(notas,
                 QStringLiteral("SELECT NFE_ID,NFE_NUMERO,NFE_DATA_EMISSAO,NFE_CNPJ_EMIT,NFE_RAZAO_"
                                "EMIT,NFE_INTEGRADO,NFEXML_ARQUIVO,NFE_CHAVE FROM dbo.NFE INNER "
                                "JOIN NFE_XML ON(NFEXML_FK_NFE = NFE_ID) WHERE NFE.NFE_FK_EMPRESA = ") +
                     SqlText::Id(id) + QStringLiteral("  AND NFE_INTEGRADO = 'N'"));
    // The field reads the table's current row, so this one pointer serves every note in the loop
    // below.
    TField* nfeId = notas.FindField(QStringLiteral("NFE_ID"));
    notas.First();
    if (lido.startsWith(QLatin1String("ERRO")) || !nfeId || notas.IsEmpty() || nfeId->AsLargeInt() <= 0)
        return 0;
    int gravados = 0;
    for (; !notas.Eof(); notas.Next()) {
        const QString emitente = notas.FieldByName(QStringLiteral("NFE_RAZAO_EMIT"))->AsString();
        const QString chave = notas.FieldByName(QStringLiteral("NFE_CHAVE"))->AsString().trimmed();
        TField* xml = notas.FieldByName(QStringLiteral("NFEXML_ARQUIVO"));
        if (emitente.isEmpty() || chave.isEmpty() || xml->IsNull())
            continue;
        const QString arquivo = arquivoDaNota(pasta, chave, emitente);
        if (arquivo.isEmpty())
            continue; // a key that is not one never names a file
        const auto conteudo = QByteArray::fromBase64Encoding(xml->AsBytes());
        try {
            saveFileAtomically(arquivo, conteudo.decoded);
        } catch (const std::exception&) {
            continue;
        }
        if (!QFileInfo::exists(arquivo))
            continue;
        // Counted before the flag is posted: the result is the number of files written, not of
        // notes marked.
        ++gravados;
        // An exception while marking is dropped. If the flag stays 'N', the next run writes the
        // same file again.
        try {
            TFDMemTable marca;
            TRestEntityTarvelin entidade(QStringLiteral("NFE"), QStringLiteral("NFE_ID"));
            // Reads the row again with just the key and the flag, so the posted table does not
            // carry the XML.
            entidade.get(marca, QStringLiteral("SELECT NFE_ID,NFE_INTEGRADO FROM dbo.NFE WHERE NFE_ID = ") +
                                    SqlText::Id(nfeId->AsLargeInt()));
            marca.First();
            if (!marca.IsEmpty() && marca.FieldByName(QStringLiteral("NFE_ID"))->AsLargeInt() > 0) {
                marca.Edit();
                marca.FieldByName(QStringLiteral("NFE_INTEGRADO"))->SetAsString(QStringLiteral("S"));
                marca.Post();
                entidade.post(marca, SqlText::Id(nfeId->AsLargeInt()));
            }
        } catch (const std::exception&) {
        }
    }
    return gravados;
}
