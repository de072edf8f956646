/*
 * Loads a profile's rights from the server into pairs of bool members, one pair per option number.
 * The table in `flags()` ties each option to its two members, and loading, copying, granting
 * everything and `acesso` all go through it. The flags start false, so an option without a row
 * stays denied.
 */
#include "cPerfilUsuario.h"

#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"

TPerfilUsuario::TPerfilUsuario(const TRestServerConfig& servidor, const QString& idEmpresa,
                               const QString& idPerfil)
    : FIDPerfil(idPerfil)
    , FEmpresa(idEmpresa) {
    const QString sql =
        QStringLiteral(
            "SELECT D.PUD_PERMISSAO_ACESSAR,D.PUD_PERMISSAO_EDITAR,O.OPP_ID,P.PERF_DESCRICAO,P.PERF_ID,"
            "P.PERF_FK_EMPRESA FROM PERFIL_USUARIO_DIREITO D LEFT OUTER JOIN PERFIL_USUARIO P ON(P.PERF_ID "
            "= D.PUD_FK_PERFIL_USUARIO) LEFT OUTER JOIN OPCAO_PROGRAMA O ON(O.OPP_ID = "
            "D.PUD_FK_OPCAO_PROGRAMA) WHERE P.PERF_FK_EMPRESA = ") +
        SqlText::Id(SqlText::IdDeTexto(idEmpresa)) + QStringLiteral(" AND P.PERF_ID = ") +
        SqlText::Id(SqlText::IdDeTexto(idPerfil));
    TRestEntityTarvelin(servidor, QStringLiteral("PERFIL_USUARIO"), QStringLiteral("PERF_ID"))
        .ler(iTable, sql);
    TField* perfId = iTable.FindField(QStringLiteral("PERF_ID"));
    // No layout is declared for iTable, so an answer without this column is taken as a profile
    // without rights.
    if (!perfId)
        throw Exception(QStringLiteral("O perfil %1 não tem direitos cadastrados.").arg(idPerfil));
    iTable.First();
    // An answer with the column but no usable row ends here without an exception: ID stays 0 and
    // all flags stay false.
    if (iTable.IsEmpty() || perfId->AsInteger() <= 0)
        return;
    // The query selects a single PERF_ID, so its rows repeat these profile columns and the first
    // one is enough.
    Descricao = iTable.FieldByName(QStringLiteral("PERF_DESCRICAO"))->AsString();
    ID = perfId->AsInteger();
    IDEmpresa = iTable.FieldByName(QStringLiteral("PERF_FK_EMPRESA"))->AsInteger();
    for (int opcao = 1; opcao <= opcoes; ++opcao) {
        if (!iTable.Locate(QStringLiteral("OPP_ID"), opcao))
            continue;
        // Locate has moved to the option's row, which the reads below depend on. Options count
        // from 1 and the array from 0: option 3 takes entry 2, the DFeEmitidos pair.
        const auto& [acessar, editar] = flags()[static_cast<size_t>(opcao - 1)];
        this->*acessar =
            iTable.FieldByName(QStringLiteral("PUD_PERMISSAO_ACESSAR"))->AsString() == QLatin1String("S");
        this->*editar =
            iTable.FieldByName(QStringLiteral("PUD_PERMISSAO_EDITAR"))->AsString() == QLatin1String("S");
    }
}

TPerfilUsuario::TPerfilUsuario(const TPerfilUsuario& outro)
    : ID(outro.ID)
    , Descricao(outro.Descricao)
    , IDEmpresa(outro.IDEmpresa)
    , FIDPerfil(outro.FIDPerfil)
    , FEmpresa(outro.FEmpresa) {
    for (const auto& [acessar, editar] : flags()) {
        this->*acessar = outro.*acessar;
        this->*editar = outro.*editar;
    }
}

// The position is the contract: entry n belongs to OPP_ID n + 1, so reordering would hand out the
// wrong rights. A new option needs both a higher `opcoes` and its pair here; an entry left out
// would hold null member pointers.
const std::array<TPerfilUsuario::Par, TPerfilUsuario::opcoes>& TPerfilUsuario::flags() {
    static const std::array<Par, opcoes> todas{
        {{&TPerfilUsuario::ConsultaDFeAcesso, &TPerfilUsuario::ConsultaDFeEditar},
         {&TPerfilUsuario::GerenciarDFeAcessar, &TPerfilUsuario::GerenciarDFeEditar},
         {&TPerfilUsuario::DFeEmitidosAcesso, &TPerfilUsuario::DFeEmitidosEditar},
         {&TPerfilUsuario::RelacaoItensAcesso, &TPerfilUsuario::RelacaoItensEditar},
         {&TPerfilUsuario::EDocumentosAcesso, &TPerfilUsuario::EDocumentosEditar},
         {&TPerfilUsuario::EmpresaAcesso, &TPerfilUsuario::EmpresaEditar},
         {&TPerfilUsuario::UsuarioAcesso, &TPerfilUsuario::UsuarioEditar},
         {&TPerfilUsuario::ConfigSistemaAcesso, &TPerfilUsuario::ConfigSistemaEditar},
         {&TPerfilUsuario::RelacionamentoProdutosAcesso, &TPerfilUsuario::RelacionamentoProdutosEditar},
         {&TPerfilUsuario::PerfilAcesso, &TPerfilUsuario::PerfilEditar},
         {&TPerfilUsuario::CentroCustoAcesso, &TPerfilUsuario::CentroCustoEditar}}};
    return todas;
}

void TPerfilUsuario::SetFuncionarioVesk() {
    for (const auto& [acessar, editar] : flags()) {
        this->*acessar = true;
        this->*editar = true;
    }
}

// Numbers outside the range, such as 0 or 12, are denied before they can index past the array.
bool TPerfilUsuario::acesso(int opcao) const {
    if (opcao < 1 || opcao > opcoes)
        return false;
    return this->*flags()[static_cast<size_t>(opcao - 1)].first;
}
