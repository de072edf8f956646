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

    // The row of the company table an activation starts from, copied so a worker can take it along.
    struct Empresa {
        QString id;
        QString razao;
        QString cnpj;
        QString municipio;
        QString codigoIBGE;
        QString uf;
        QString versao;
        QDateTime vencimentoCertificado; // invalid when the company has none
    };

    // What an activation gives the main window: the new login record and profile, which replace the
    // old ones only when the activation succeeded, and what to show.
    struct Ativacao {
        TDadosBasico dados;
        std::unique_ptr<TPerfilUsuario> perfil; // null without a profile id
        QString titulo;
        QString descricao;
        QString avisoCertificado;
        QString dataCertificado;
        QString avisoVersao;                          // the version stamp the server refused, when it did
        std::array<bool, blocos> blocosHabilitados{}; // the tiles, in menu order
    };

    // Fills `tbEmpresas` with the active companies of the user (every active company for staff),
    // ordered by name; links whose end date has passed at `agora` are left out. Throws Exception
    // with the server's reason when the read fails.
    static void carregar(const TRestServerConfig& servidor, const TDadosBasico& dados,
                         TFDMemTable& tbEmpresas, QStringList& ids, const QDateTime& agora);

    // The table's current row.
    static Empresa empresaAtual(const TFDMemTable& tbEmpresas);

    // Activates `empresa` for the user of `dados`: a new record with the user half of `dados` and the
    // company half read now, and the user's profile for the company. `dados` is left as it was, so a
    // failure changes nothing. Throws Exception with the activation message on any failure.
    static Ativacao ativar(const TRestServerConfig& servidor, const TDadosBasico& dados,
                           const Empresa& empresa, const QDateTime& agora);

    // The certificate labels for an expiry date at `agora`: warning and date text, both empty when
    // the certificate is valid for 20 days or more.
    static std::pair<QString, QString> avisoCertificado(const QDateTime& vencimento, const QDateTime& agora);

    static const QString mensagemFalhaAtivacao;
};
