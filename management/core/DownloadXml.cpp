/*
 * Fetches the XML of notes from the server and writes each into a folder under a name made from
 * its access key. DownloadXMLSelecionados walks a list, reading each XML with getXMLNota and
 * passing it to gravar, while DownloadXMLNota starts from a field the caller already holds and
 * goes straight to gravar. Both report through Resultado and turn a failed write into a log entry
 * and ok = false, so that exception does not reach their caller.
 */
#include "DownloadXml.h"

#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SaveFile.h"
#include "SqlText.h"

#include <QDir>

namespace DownloadXml {

bool chaveValida(const QString& chave) {
    if (chave.size() != 44)
        return false;
    for (const QChar c : chave)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString gravar(const QString& pasta, const QString& chave, const QByteArray& xml) {
    // Checked before the path is built, because the key becomes part of a file name: separators or
    // dots in it could lead the write out of `pasta`. The message quotes at most 60 characters of
    // a bad key.
    if (!chaveValida(chave))
        throw Exception(QStringLiteral("Chave de acesso inválida: ") + chave.left(60));
    const QString arquivo = QDir(pasta).filePath(chave + QStringLiteral("-NFe.xml"));
    saveFileAtomically(arquivo, xml);
    return arquivo;
}

QString avisoSemChave(int semChave) {
    if (semChave <= 0)
        return QString();
    return semChave == 1
               ? QStringLiteral("1 nota sem chave de acesso válida não foi gravada.")
               : QStringLiteral("%1 notas sem chave de acesso válida não foram gravadas.").arg(semChave);
}

QString sqlXmlNota(qint64 nfeId) {
    return QStringLiteral("SELECT IXML.NFEXML_ID,IXML.NFEXML_ARQUIVO FROM dbo.NFE_XML IXML "
                          "WHERE IXML.NFEXML_TP_ARQUIVO = ") +
           SqlText::QuotedStr(QStringLiteral("1")) + QStringLiteral(" AND IXML.NFEXML_FK_NFE = ") +
           SqlText::Id(nfeId);
}

bool getXMLNota(const TRestServerConfig& servidor, qint64 nfeId, QByteArray& campo) {
    TFDMemTable xml;
    // Declared as a blob, the file comes as the bytes stored: the read decodes the wire's Base64.
    xml.FieldDefs().Add(QStringLiteral("NFEXML_ID"), TFieldType::ftInteger);
    xml.FieldDefs().Add(QStringLiteral("NFEXML_ARQUIVO"), TFieldType::ftBlob);
    xml.CreateDataSet();
    try {
        TRestEntityTarvelin entidade(servidor, QString(), QString());
        entidade.ler(xml, sqlXmlNota(nfeId));
    } catch (const std::exception& e) {
        // A note whose XML cannot be read counts as one without XML; the cause is kept.
        servidor.log().registrar(NivelRegistro::Aviso, QStringLiteral("ImpressaoGerenciar.baixarXml"),
                                 mensagemDe(e));
        return false;
    }
    xml.First();
    const TField* id = xml.FindField(QStringLiteral("NFEXML_ID"));
    const TField* arquivo = xml.FindField(QStringLiteral("NFEXML_ARQUIVO"));
    // A missing row, a missing column, an id that is not positive and an empty file all count as
    // no XML. `campo` is assigned only after these tests, so on false it keeps its former content.
    if (xml.IsEmpty() || !id || !arquivo || id->AsLargeInt() <= 0 || arquivo->AsBytes().isEmpty())
        return false;
    campo = arquivo->AsBytes();
    return true;
}

Resultado DownloadXMLSelecionados(const TRestServerConfig& servidor, const QString& pasta,
                                  const QList<Nota>& notas, const PedidoDeParada& parada) {
    Resultado r;
    bool gravou = false;
    for (const Nota& nota : notas) {
        // A long selection is read one note at a time with a pause after each file, so that it does
        // not press on the firm's server; a closed window ends the walk at once, even mid-pause.
        if (gravou ? parada.aguardar(intervaloEntreArquivos) : parada.pedido())
            break;
        // Reset for each note, so the pause follows only a file really written. After a skipped
        // note the next turn merely asks whether a stop was requested: with written, bad key,
        // written, there is one wait, before the second note.
        gravou = false;
        if (!chaveValida(nota.chave)) {
            ++r.semChave;
            continue;
        }
        QByteArray campo;
        // A note without XML changes neither semChave nor ok, so the result alone does not reveal
        // it.
        if (!getXMLNota(servidor, nota.id, campo))
            continue;
        try {
            gravar(pasta, nota.chave, campo);
            ++r.gravados;
            gravou = true;
        } catch (const std::exception& e) {
            servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("ImpressaoGerenciar.baixarXml"),
                                     mensagemDe(e));
            // A failed write ends the walk, unlike a failed read, which skips just its own note.
            // The count of files already written is still returned.
            r.ok = false;
            break;
        }
    }
    return r;
}

Resultado DownloadXMLNota(const TRestServerConfig& servidor, const QString& pasta, const QString& chave,
                          const std::optional<QByteArray>& campo) {
    Resultado r;
    // Tested before the key, so a note without XML is not counted in semChave even when its key is
    // invalid.
    if (!campo)
        return r;
    if (!chaveValida(chave)) {
        ++r.semChave;
        return r;
    }
    try {
        gravar(pasta, chave, *campo);
        ++r.gravados;
    } catch (const std::exception& e) {
        servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("TfrmDFeEmitidos.xml"), mensagemDe(e));
        r.ok = false;
    }
    return r;
}

} // namespace DownloadXml
