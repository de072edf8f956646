#pragma once

#include "cDadosBasicos.h"

#include <QDate>
#include <QString>

// The tiles of the main window, in menu order.
enum class Bloco {
    ConsultaDFe,
    GerenciaDFe,
    DFeEmitidos,
    RelacaoItens,
    DigitalizacaoDocumentos,
    GerenciarEmpresa,
    GerenciarUsuario,
    ConfiguracaoSistema,
    ControleEstoque,
    Perfil,
    CentroCusto,
};

// What a click on a tile leads to: a notice shown first (may be empty), then either a refusal shown
// as an error, or the tile's window, or nothing more.
struct DecisaoBloco {
    QString aviso;
    QString recusa;
    bool abrir = false;
};

// The checks a tile makes before its window opens, from the login record (null before a login),
// whether a profile is loaded for the active company, and today's date.
class AcessoBlocos {
public:
    static DecisaoBloco decidir(Bloco bloco, const TDadosBasico* dados, bool temPerfil, const QDate& hoje);

    static const QString telefoneSuporte;
};
