#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

#include <QString>

#include <array>

// The access and edit rights of the user's profile for the active company, one pair per program
// option (1 consultation ... 11 cost centres).
class TPerfilUsuario {
public:
    static constexpr int opcoes = 11;

    // Reads the profile's rights from the server; throws Exception when the profile has none and
    // EErroLeitura when the server could not be read.
    TPerfilUsuario(const TRestServerConfig& servidor, const QString& idEmpresa, const QString& idPerfil);
    // The rights of another profile, for a window that keeps them past the owner's replacement;
    // the rows they were read from stay with the original.
    TPerfilUsuario(const TPerfilUsuario& outro);
    TPerfilUsuario& operator=(const TPerfilUsuario&) = delete;

    int ID = 0;
    QString Descricao;
    int IDEmpresa = 0;

    bool ConsultaDFeAcesso = false, ConsultaDFeEditar = false;
    bool GerenciarDFeAcessar = false, GerenciarDFeEditar = false;
    bool DFeEmitidosAcesso = false, DFeEmitidosEditar = false;
    bool RelacaoItensAcesso = false, RelacaoItensEditar = false;
    bool EDocumentosAcesso = false, EDocumentosEditar = false;
    bool EmpresaAcesso = false, EmpresaEditar = false;
    bool UsuarioAcesso = false, UsuarioEditar = false;
    bool ConfigSistemaAcesso = false, ConfigSistemaEditar = false;
    bool RelacionamentoProdutosAcesso = false, RelacionamentoProdutosEditar = false;
    bool PerfilAcesso = false, PerfilEditar = false;
    bool CentroCustoAcesso = false, CentroCustoEditar = false;

    // Staff of the firm get every right.
    void SetFuncionarioVesk();

    // The access flag of option 1 to 11.
    bool acesso(int opcao) const;

private:
    // The access and edit flags of each option, in option order.
    using Par = std::pair<bool TPerfilUsuario::*, bool TPerfilUsuario::*>;
    static const std::array<Par, opcoes>& flags();

    QString FIDPerfil;
    QString FEmpresa;
    TFDMemTable iTable;
};
