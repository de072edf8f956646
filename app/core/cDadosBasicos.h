#pragma once

#include "FiscalDFeSSLTypes.h"

#include <QString>

// The login record: who is working and on which company, with the company settings the windows
// read. Created by a login, completed by every company activation, handed to each window opened.
class TDadosBasico {
public:
    QString UsuarioLogadoID;
    QString UsuarioLogadoNome;
    bool UsuarioLogadoAdmin = false;
    QString UsuarioLogadoEmail;
    bool UsuarioLogadoVisuArquivos = false;
    QString UsuarioFuncionarioVesk;
    QString UsuarioPerfil;
    QString EmpresaAtivaID;
    QString EmpresaAtivaRazao;
    QString EmpresaAtivaCNPJ;
    QString EmpresaAtivaMunicipio;
    QString EmpresaAtivaCodIBGE;
    QString EmpresaAtivaUF;
    QString EmpresaAtivaAmbiente;
    bool EmpresaAtivaUsaCapicom = false;
    bool EmpresaAtivaUsaCC = false;
    QString EmpresaAtivaTipoCC;
    bool ConfigNaoExibirTelaEstoque = false;
    QString COnfigPathXMLFornecedor;
    TSSLType TypeTLS = TSSLType::LT_TLSv1_2;

    bool funcionario() const { return UsuarioFuncionarioVesk == QLatin1String("S"); }

    // Forgets everything of the active company, so an activation never inherits a setting of the
    // company active before it.
    void limparEmpresa() {
        const TDadosBasico usuario = *this;
        *this = TDadosBasico();
        UsuarioLogadoID = usuario.UsuarioLogadoID;
        UsuarioLogadoNome = usuario.UsuarioLogadoNome;
        UsuarioLogadoEmail = usuario.UsuarioLogadoEmail;
        UsuarioFuncionarioVesk = usuario.UsuarioFuncionarioVesk;
        TypeTLS = usuario.TypeTLS;
    }
};
