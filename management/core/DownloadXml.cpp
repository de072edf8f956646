#include "DownloadXml.h"

#include "Exception.h"
#include "JsonRows.h"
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

Resultado baixarSelecionados(const TRestServerConfig& servidor, const QString& pasta,
                             const QList<Nota>& notas) {
    Resultado r;
    for (const Nota& nota : notas) {
        if (!chaveValida(nota.chave)) {
            ++r.semChave;
            continue;
        }
        TFDMemTable xml;
        try {
            TRestEntityTarvelin entidade(servidor, QString(), QString());
            entidade.ler(xml, sqlXmlNota(nota.id));
        } catch (const std::exception& e) {
            // A note whose XML cannot be read counts as one without XML; the cause is kept.
            servidor.log().registrar(NivelRegistro::Aviso, QStringLiteral("ImpressaoGerenciar.baixarXml"),
                                     mensagemDe(e));
            continue;
        }
        xml.First();
        const TField* id = xml.FindField(QStringLiteral("NFEXML_ID"));
        const TField* arquivo = xml.FindField(QStringLiteral("NFEXML_ARQUIVO"));
        if (xml.IsEmpty() || !id || !arquivo || id->AsLargeInt() <= 0 || arquivo->IsNull())
            continue;
        const auto conteudo = bytesDoBlob(*arquivo);
        if (conteudo && conteudo->isEmpty())
            continue;
        if (!conteudo) {
            r.ok = false;
            break;
        }
        try {
            gravar(pasta, nota.chave, *conteudo);
            ++r.gravados;
        } catch (const std::exception& e) {
            servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("ImpressaoGerenciar.baixarXml"),
                                     mensagemDe(e));
            r.ok = false;
            break;
        }
    }
    return r;
}

} // namespace DownloadXml
