#pragma once

#include "cDadosBasicos.h"
#include "cPerfilUsuario.h"

#include "Rest.Conexao.Tarvelin.h"

#include "TFDMemTable.h"

#include <QDateTime>
#include <QStringList>

#include <array>
#include <memory>

// The companies a user may work with, and the activation of one of them: what the main window's
// side list and its worker run, without any window.
class EmpresasUsuario {
public:
    static constexpr int blocos = 11;

    // What an activation gives the main window to show.
    struct Ativacao {
        QString titulo;
        QString descricao;
        QString avisoCertificado;
        QString dataCertificado;
        std::array<bool, blocos> blocosHabilitados{}; // the tiles, in menu order
    };

    // Fills `tbEmpresas` with the active companies of the user (every active company for staff),
    // ordered by name; links whose end date has passed at `agora` are left out. Throws Exception
    // with the server's reason when the read fails.
    static void carregar(const TRestServerConfig& servidor, const TDadosBasico& dados,
                         TFDMemTable& tbEmpresas, QStringList& ids, const QDateTime& agora);

    // Activates the company of the table's current row: the login record's company half is reset and
    // filled, the profile replaced. Throws Exception with the activation message on any failure.
    static Ativacao ativar(const TRestServerConfig& servidor, TDadosBasico& dados, TFDMemTable& tbEmpresas,
                           std::unique_ptr<TPerfilUsuario>& perfil, const QDateTime& agora);

    // The certificate labels for an expiry date at `agora`: warning and date text, both empty when
    // the certificate is valid for 20 days or more.
    static std::pair<QString, QString> avisoCertificado(const QDateTime& vencimento, const QDateTime& agora);

    static const QString mensagemFalhaAtivacao;
};
