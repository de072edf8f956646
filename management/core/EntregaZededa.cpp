/*
 * Hands one note over to a companion program in separate steps: its arguments are checked and put
 * in order, a pending row is added on the server when the note has none, and the program is run
 * until it ends. The functions share no state, so the caller chains them and passes the list built
 * by argumentos on to abrePortal. A refused argument or a failed read of the pending row throws,
 * while a failed insert leaves a warning in the log and lets the caller go on.
 */
#include "EntregaZededa.h"

#include "Exception.h"
#include "Lancador.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TabelasGerenciar.h"

#include <QDir>

#include <algorithm>

namespace EntregaZededa {

namespace {

// Empty text fails, and so does anything but the ASCII digits 0 to 9. The limit of 18 characters
// keeps a number that passes within a signed 64-bit integer, whose maximum has 19 digits.
bool soDigitos(const QString& s) {
    return !s.isEmpty() && s.size() <= 18 &&
           std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

QString programa(const QString& pastaInstalacao) {
    return QDir(pastaInstalacao).filePath(QStringLiteral("Zededa"));
}

QStringList argumentos(const QString& chave, const QString& empresaId, const QString& nfeId,
                       const QString& usuarioId) {
    // The key is checked in pieces of 18, 18 and 8 characters (positions 0 to 17, 18 to 35 and 36
    // to 43), because soDigitos refuses a text longer than 18.
    const bool chaveOk = chave.size() == 44 && soDigitos(chave.left(18)) && soDigitos(chave.mid(18, 18)) &&
                         soDigitos(chave.mid(36));
    if (!chaveOk || !soDigitos(empresaId) || !soDigitos(nfeId) || !soDigitos(usuarioId))
        throw Exception(QStringLiteral("Chave de acesso inválida."));
    return {chave, empresaId, nfeId, usuarioId};
}

void registrarPendencia(const TRestServerConfig& servidor, int nfeId, const QString& chave,
                        const QString& empresaId, const QDateTime& agora) {
    TRestEntityTarvelin entidade(servidor, QStringLiteral("NFE_DUPLICIDADE_EVENTO"),
                                 QStringLiteral("NFEDUP_ID"));
    TFDMemTable tableAddDuplicidade;
    TabelasGerenciar::declararDuplicidade(tableAddDuplicidade);
    try {
        entidade.ler(tableAddDuplicidade,
                     QStringLiteral("SELECT N.* FROM dbo.NFE_DUPLICIDADE_EVENTO N WHERE N.NFEDUP_FK_NFE = ") +
                         SqlText::Id(nfeId));
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Erro. ") + mensagemDe(e));
    }
    // One row per note waiting for Zededa: it deletes the row once the events are recorded.
    if (!tableAddDuplicidade.IsEmpty())
        return;
    // A second try block of its own: an exception while getting the id or inserting ends in the
    // log, whereas the failed read above is thrown on to the caller.
    try {
        const int id = entidade.getID(QStringLiteral("GERA_ID_NFE_DUPLICIDADE"));
        if (id <= 0)
            return;
        tableAddDuplicidade.Append();
        tableAddDuplicidade.FieldByName(QStringLiteral("NFEDUP_ID"))->SetAsInteger(id);
        tableAddDuplicidade.FieldByName(QStringLiteral("NFEDUP_FK_NFE"))->SetAsInteger(nfeId);
        tableAddDuplicidade.FieldByName(QStringLiteral("NFEDUP_CHAVE"))->SetAsString(chave);
        tableAddDuplicidade.FieldByName(QStringLiteral("NFEDUP_DATA_CONSULTA"))->SetAsDateTime(agora);
        tableAddDuplicidade.FieldByName(QStringLiteral("NFEDUP_FK_EMPRESA"))->SetAsString(empresaId);
        tableAddDuplicidade.Post();
        entidade.inserir(tableAddDuplicidade);
    } catch (const std::exception& e) {
        // Zededa can still read the portal; the row is asked for again at the next hand-off, and the
        // log keeps why it is missing meanwhile.
        servidor.log().registrar(NivelRegistro::Aviso, QStringLiteral("EntregaZededa.registrarPendencia"),
                                 QStringLiteral("Pendência da nota %1 não registrada: ").arg(nfeId) +
                                     mensagemDe(e));
    }
}

int abrePortal(ILancador& lancador, const QString& pastaInstalacao, const QStringList& argumentos) {
    return lancador.executarEAguardar(programa(pastaInstalacao), argumentos, pastaInstalacao);
}

} // namespace EntregaZededa
