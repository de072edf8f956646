#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the profile window asks of the server, without widgets: the company's profiles, the program
// options with one profile's rights, and the save of a profile with its rights.
namespace CadastroPerfil {

// The layout of PERFIL_USUARIO, for the list and the save.
void declarar(TFDMemTable& t);

// The company's profiles. `campo` 0 finds by id (text that is no whole number finds none), any other
// by description. Throws Exception for a search text no statement can carry.
QString sqlLista(qint64 empresa, int campo, const QString& texto);

// The program options and the rights the profile has on them (none for a profile not yet saved).
struct Opcoes {
    TFDMemTable opcoes;
    TFDMemTable direitos;
};
// Throws EErroLeitura when either cannot be read: rights that were not read must never be shown as
// unticked ones a save would store.
Opcoes lerOpcoes(const TRestServerConfig& servidor, qint64 empresa, qint64 perfil);

// The ticks of one option as the save writes them.
struct Direito {
    qint64 opcao = 0;
    QString descricao;
    bool acessar = false;
    bool editar = false;
};

enum class Operacao { Nenhuma, Inclusao, Alteracao };

// What a save writes, taken from the data page before the worker starts.
struct Dados {
    Operacao operacao = Operacao::Nenhuma;
    qint64 id = 0; // the profile changed
    qint64 empresa = 0;
    QString descricao;
    QList<Direito> direitos;
};

// Writes the profile, then one right row per option. A profile that was not written takes no
// rights; a right that fails leaves the others to be written. Returns what failed, for the user.
QStringList gravar(const TRestServerConfig& servidor, const Dados& p);

} // namespace CadastroPerfil
