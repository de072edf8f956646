/*
 * Loads a list in two stages: the statement is built at once on the calling thread, then a worker
 * reads into a separate table that replaces the shown one on success.
 */
#include "ListaCadastro.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "Loading.h"
#include "TFDMemTableModel.h"
#include "Tarefas.h"

#include <QWidget>

namespace Cadastro {

bool carregarLista(const TRestServerConfig& servidor, const Lista& lista,
                   const std::function<QString()>& montarSql) {
    QString sql;
    try {
        sql = montarSql();
    } catch (const std::exception& e) {
        // A search text the server could never hold (control characters) finds nothing.
        servidor.log().registrar(NivelRegistro::Aviso, lista.origem, mensagemDe(e));
        lista.tabela->EmptyDataSet();
        lista.modelo->recarregar();
        return false;
    }
    lista.grade->hide();
    TLoading::Show(lista.janela, QStringLiteral("aguarde. carregando dados..."));
    // The worker gets copies of the configuration, the layout function and the statement, and
    // touches no widget or shown table.
    executarEmSegundoPlano(
        lista.janela,
        [servidor, declarar = lista.declarar, sql] { return lerLista(servidor, declarar, sql); },
        [lista](TFDMemTable lido) {
            *lista.tabela = std::move(lido);
            // The rows were replaced inside the same table object, so the model stays bound and
            // needs just this reload before the grid reappears.
            lista.modelo->recarregar();
            lista.grade->show();
            TLoading::Hide(lista.janela);
        },
        [servidor, lista](const QString& motivo) {
            lista.grade->show();
            TLoading::Hide(lista.janela);
            servidor.log().registrar(NivelRegistro::Erro, lista.origem + QStringLiteral(".lista"), motivo);
            lista.falhou(erroDeLeitura(motivo));
        });
    return true;
}

} // namespace Cadastro
