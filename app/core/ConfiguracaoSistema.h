#pragma once

#include "Rest.Conexao.Tarvelin.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// What the system configuration window asks of the server, without widgets: the company's
// configuration row (created with its defaults when missing), its save, and the five folder lists.
namespace ConfiguracaoSistema {

constexpr int tamanhoCaminho = 200;
constexpr int digitosNsu = 15;

struct Configuracao {
    bool criada = false; // the row did not exist and was created by this reading
    bool capicom = false;
    bool producao = false;
    qint64 nsuNFe = 0;
    qint64 nsuCTe = 0;
    bool centroCusto = false;
    QString tipoCentroCusto; // "V", "P" or empty
    bool relacaoDescricao = false;
    bool certificadoBanco = false;
    std::optional<QDate> dataInicio;
    bool naoExibirEstoque = false;
    QString pastaFornecedor;
    bool relacaoCodigoFornecedor = false;
};

// Reads the company's row; a company without one gets it, with its defaults ("H", NSU 0/0, "N").
Configuracao carregar(const TRestServerConfig& servidor, qint64 empresa, qint64 usuario);

// An NSU field: empty is 0; otherwise whole digits, at most 15. Throws Exception otherwise.
qint64 lerNsu(const QString& texto, const QString& campo);

// What the save takes from the window. An NSU left as it was loaded is not written back, so the
// progress a consultation made meanwhile is kept.
struct Valores {
    bool capicom = false;
    bool producao = false;
    QString nsuNFe;
    QString nsuCTe;
    bool centroCusto = false;
    bool centroCustoValor = false;
    bool relacaoDescricao = false;
    bool certificadoBanco = false;
    std::optional<QDate> dataInicio; // none: the stored date stays
    bool naoExibirEstoque = false;
    QString pastaFornecedor;
    bool relacaoCodigoFornecedor = false;
};

// What the login record takes from the saved row.
struct Ativa {
    QString ambiente;
    bool usaCapicom = false;
    bool usaCC = false;
    QString tipoCC;
};

// Updates the row; checks the values first and writes nothing when one is refused. Throws
// Exception / EErroGravacao.
Ativa gravar(const TRestServerConfig& servidor, qint64 empresa, qint64 usuario, const Valores& valores,
             const Configuracao& lida);

enum class Lista { CopiaNFe, CopiaCTe, NFeSaida, CTeSaida, Servicos };

struct Pasta {
    qint64 id = 0;
    QString caminho;
};

// The texts of a list: the overlay of an addition and the duplicate message.
QString textoAdicao(Lista lista);
QString mensagemDuplicada(Lista lista);

QList<Pasta> lerPastas(const TRestServerConfig& servidor, Lista lista, qint64 empresa);
// Adds the trimmed path; refuses an empty one, one over 200 characters and one the list holds.
void adicionarPasta(const TRestServerConfig& servidor, Lista lista, qint64 empresa, qint64 usuario,
                    const QString& caminho);
// Deletes the list's row `id` of the company. Throws when there is none or the server refused.
void removerPasta(const TRestServerConfig& servidor, Lista lista, qint64 empresa, qint64 id);

} // namespace ConfiguracaoSistema
