/*
 * Decides whether a click on a tile opens its window or which message it shows instead. decidir
 * keeps no state: the result depends only on the tile, the login record, the profile flag and the
 * date passed in. Within a tile the checks run in order and the first one that fails picks the
 * message, so reordering them changes what the user reads. Tiles with the same rules share one
 * branch.
 */
#include "AcessoBlocos.h"

const QString AcessoBlocos::telefoneSuporte = QStringLiteral("(11) 3000-0000");

namespace {

const QString semPerfil = QStringLiteral("Usuario ativo não tem perfil definido.");
const QString ativeEmpresa = QStringLiteral("Ative uma empresa antes de continuar!");
const QString erro = QStringLiteral("Erro.");

DecisaoBloco recusa(const QString& mensagem) {
    return {QString(), mensagem, false};
}

} // namespace

DecisaoBloco AcessoBlocos::decidir(Bloco bloco, const TDadosBasico* d, bool temPerfil, const QDate& hoje) {
    const bool semRegistro = d == nullptr;
    // Also true without a login record. Once a branch has passed this check, `d` is not null and
    // can be dereferenced.
    const bool semEmpresa = semRegistro || d->EmpresaAtivaID.isEmpty();
    // Empty without a record, so it then equals neither "S" nor "N".
    const QString funcionario = d ? d->UsuarioFuncionarioVesk : QString();
    const DecisaoBloco abrir{QString(), QString(), true};
    switch (bloco) {
    case Bloco::ConsultaDFe:
        // Comes before the company check: an "N" user with neither profile nor active company is
        // told about the profile.
        if (d && funcionario == QLatin1String("N") && !temPerfil)
            return recusa(semPerfil);
        if (semRegistro)
            return recusa(QStringLiteral("Erro. "));
        if (semEmpresa)
            return recusa(QStringLiteral("Atenção! Ative uma empresa antes de continuar!"));
        if (d->EmpresaAtivaAmbiente.isEmpty())
            return recusa(
                QStringLiteral("Atenção! Configure os dados básicos da empresa, antes de consulta DF-e."));
        return abrir;
    case Bloco::GerenciaDFe:
        if (d && funcionario == QLatin1String("N") && !temPerfil)
            return recusa(semPerfil);
        [[fallthrough]];
    case Bloco::GerenciarUsuario:
    case Bloco::Perfil:
    case Bloco::RelacaoItens:
    case Bloco::ControleEstoque:
    case Bloco::CentroCusto:
        if (semRegistro)
            return recusa(erro);
        if (semEmpresa)
            return recusa(ativeEmpresa);
        return abrir;
    case Bloco::DFeEmitidos:
        // Stricter than the "N" test above: here any value but "S" needs a profile. With an empty
        // flag and no profile, this tile refuses for the missing profile while ConsultaDFe goes on
        // to its next check.
        if (d && funcionario != QLatin1String("S") && !temPerfil)
            return recusa(semPerfil);
        if (semRegistro)
            return recusa(erro);
        if (semEmpresa)
            return recusa(ativeEmpresa);
        return abrir;
    case Bloco::DigitalizacaoDocumentos: {
        DecisaoBloco r;
        r.aviso =
            QStringLiteral("A partir do 07/11/2022 o “e-Documentos” passará a ser acessado pelo portal "
                           "da VESK.\r\rCaso não tenha acesso a nova plataforma, entrar em contato pelo "
                           "telefone ") +
            telefoneSuporte + QStringLiteral(". ");
        // From 7 November 2022 on, an "N" user gets the notice alone, with neither a refusal nor a
        // window. On 6 November the checks below still apply. Without a record the flag is empty,
        // so that case goes on to the error.
        if (hoje >= QDate(2022, 11, 7) && funcionario == QLatin1String("N"))
            return r;
        if (semRegistro)
            r.recusa = erro;
        else if (semEmpresa)
            r.recusa = ativeEmpresa;
        else
            r.abrir = true;
        return r;
    }
    case Bloco::GerenciarEmpresa:
        // Covers the missing record too, so that case gets the message about activating a company.
        if (semEmpresa)
            return recusa(ativeEmpresa);
        return abrir;
    case Bloco::ConfiguracaoSistema:
        if (semRegistro)
            return recusa(erro);
        if (semEmpresa)
            return recusa(ativeEmpresa);
        if (funcionario != QLatin1String("S") && d->UsuarioPerfil.isEmpty())
            return recusa(QStringLiteral("Usuário logado não tem permissão para acessar essa tela."));
        return abrir;
    }
    // Every listed tile returns above. Any other value gets an empty decision: no message and no
    // window.
    return {};
}
