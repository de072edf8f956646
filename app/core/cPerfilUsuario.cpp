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
    if (!perfId)
        throw Exception(QStringLiteral("O perfil %1 não tem direitos cadastrados.").arg(idPerfil));
    iTable.First();
    if (iTable.IsEmpty() || perfId->AsInteger() <= 0)
        return;
    Descricao = iTable.FieldByName(QStringLiteral("PERF_DESCRICAO"))->AsString();
    ID = perfId->AsInteger();
    IDEmpresa = iTable.FieldByName(QStringLiteral("PERF_FK_EMPRESA"))->AsInteger();
    auto todas = flags();
    for (int opcao = 1; opcao <= opcoes; ++opcao) {
        if (!iTable.Locate(QStringLiteral("OPP_ID"), opcao))
            continue;
        *todas[static_cast<size_t>(opcao - 1)].first =
            iTable.FieldByName(QStringLiteral("PUD_PERMISSAO_ACESSAR"))->AsString() == QLatin1String("S");
        *todas[static_cast<size_t>(opcao - 1)].second =
            iTable.FieldByName(QStringLiteral("PUD_PERMISSAO_EDITAR"))->AsString() == QLatin1String("S");
    }
}

std::array<std::pair<bool*, bool*>, TPerfilUsuario::opcoes> TPerfilUsuario::flags() {
    return {{{&ConsultaDFeAcesso, &ConsultaDFeEditar},
             {&GerenciarDFeAcessar, &GerenciarDFeEditar},
             {&DFeEmitidosAcesso, &DFeEmitidosEditar},
             {&RelacaoItensAcesso, &RelacaoItensEditar},
             {&EDocumentosAcesso, &EDocumentosEditar},
             {&EmpresaAcesso, &EmpresaEditar},
             {&UsuarioAcesso, &UsuarioEditar},
             {&ConfigSistemaAcesso, &ConfigSistemaEditar},
             {&RelacionamentoProdutosAcesso, &RelacionamentoProdutosEditar},
             {&PerfilAcesso, &PerfilEditar},
             {&CentroCustoAcesso, &CentroCustoEditar}}};
}

void TPerfilUsuario::SetFuncionarioVesk() {
    for (auto [acessar, editar] : flags()) {
        *acessar = true;
        *editar = true;
    }
}

bool TPerfilUsuario::acesso(int opcao) const {
    if (opcao < 1 || opcao > opcoes)
        return false;
    return *const_cast<TPerfilUsuario*>(this)->flags()[static_cast<size_t>(opcao - 1)].first;
}
