#pragma once

#include "CadastroCentroCusto.h"
#include "Decimal.h"
#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The items of a received note and their cost-centre shares, as the management window reads and
// writes them: the statements, the use-type rules and the server writes, without widgets. Every
// write is judged by the server's answer; a refused one counts as failed.
namespace itens {

// The text widths of the columns the item editor and the new cost centre write.
inline constexpr int tamanhoNumPed = 15;
inline constexpr int tamanhoNumItemPed = 6;
inline constexpr int tamanhoCodigoCC = CadastroCentroCusto::tamanhoCodigo;
inline constexpr int tamanhoNomeCC = CadastroCentroCusto::tamanhoDescricao;

// The use type that is restricted to two CFOP.
inline constexpr int tipoRestrito = 99;

// The CFOP whose items keep their use type, in their fixed order.
const QStringList& cfopsSemAlteracaoTipoItem();
// The CFOP exactly as stored (blanks count), compared without regard to case.
bool cfopSemAlteracao(const QString& cfop);
// The CFOP list pop-up's text: an empty line, then the codes four at a time.
QString textoListaCfop();

QString sqlItensNF(qint64 idNFe);
// The items of note `idNFe`, in item order, with their layout declared even when there are none;
// Exception when the read fails. The note has items when the first row's NFPROD_ID is above 0.
TFDMemTable getItensNF(const TRestServerConfig& servidor, qint64 idNFe);
QString sqlCentroCustoDetalhe(qint64 empresa, qint64 idItem);
QString sqlTipoItem();
// The allocations of item `idItem` with their cost centres of the company, smallest value first;
// the item has allocations when the first row's CC_CODIGO is not empty. Exception when the read
// fails.
TFDMemTable getCentroCustoDetalhe(const TRestServerConfig& servidor, qint64 empresa, qint64 idItem);
// Every use type of an item, by description. Exception when the read fails.
TFDMemTable getTipoItem(const TRestServerConfig& servidor);
QString sqlCentroCustoItem(qint64 idItem);
QString sqlCentroCusto(qint64 empresa);
QString sqlExisteCentroCusto(qint64 empresa, const QString& codigo);

// The layouts of the tables the tab reads, declared before each read so an empty answer keeps them.
void declararItens(TFDMemTable& t);
void declararDetalhe(TFDMemTable& t);
void declararTipoItem(TFDMemTable& t);
void declararCotas(TFDMemTable& t);
void declararCentroCusto(TFDMemTable& t);

// A numeric column as an exact decimal (null: zero).
Decimal decimalDe(const TFDMemTable& t, const QString& campo);

// The use type the item editor writes: the old one for an exempt CFOP; the chosen one when a
// position past the first is chosen (99 only for CFOP 5949 and 6949); otherwise none (0).
int tipoDoEditor(const QString& cfop, int tipoAntigo, int posicao, std::optional<int> tipoEscolhido);
// The use type the bulk operation writes into a non-exempt item; nothing when the item keeps its own.
std::optional<int> tipoDoLote(const QString& cfop, int tipoEscolhido);

// What the item editor saves, taken on the UI thread.
struct ItemEditado {
    qint64 id = 0;
    int tipoAntigo = 0;
    QString numPed;
    QString numItemPed;
    int posicao = -1;
    std::optional<int> tipoEscolhido;
    qint64 usuario = 0;
};
// Refuses an order or item number longer than its column, never cutting it.
void validarPedido(const QString& numPed, const QString& numItemPed);

// Throw EErroServidor (or Exception) when the write was not confirmed.
void gravarItem(const TRestServerConfig& servidor, const ItemEditado& item);
void gravarPedidoItem(const TRestServerConfig& servidor, qint64 id, const QString& numPedido, int numeroItem,
                      qint64 usuario);
void gravarTipoItem(const TRestServerConfig& servidor, qint64 id, int tipo, qint64 usuario);

// One item of a bulk write.
struct ItemLote {
    qint64 id = 0;
    QString cfop;
};
// Every item gets the order number and the running item number 13, 14, ... in list order; each
// write on its own, so one refusal does not stop the rest. True when all were written.
bool gravarPedidoCompraTodos(const TRestServerConfig& servidor, const QList<ItemLote>& itens,
                             const QString& numPedido, qint64 usuario);
// The chosen type into every non-exempt item, each on its own. True when none failed.
bool gravarTipoItemTodos(const TRestServerConfig& servidor, const QList<ItemLote>& itens, int tipo,
                         qint64 usuario);

// ---- Cost-centre shares

// The kind of the company's shares: "V" value, anything else percentage.
inline bool tipoValor(const QString& tipoCC) {
    return tipoCC == QLatin1String("V");
}

// What the allocation pop-up opens with.
struct Abertura {
    bool valor = false;
    QString rotulo;
    Decimal maximo;
    Decimal livre;
};
// The free amount of an item: 100 (or the item's total) less its shares. Throws Exception with the
// user's message when the shares are of the other kind or nothing is free.
Abertura abrirAlocacao(const QString& tipoCC, const Decimal& totalItem, std::optional<Decimal> somaCotas,
                       const QString& tipoCotaAtual);
// The amount a save writes: the typed value rounded to two places. Throws Exception with the
// user's message when it is zero after rounding, above the free amount, or no cost centre is chosen.
Decimal validarCota(const std::optional<Decimal>& digitado, const Decimal& livre, bool valor,
                    qint64 centroCusto);
// The refusal messages of a share above the free amount.
QString mensagemAcimaDoLivre(bool valor);

void gravarCentroCustoItem(const TRestServerConfig& servidor, qint64 idItem, qint64 centroCusto,
                           const QString& tipoCC, const Decimal& valor, qint64 usuario);
// Stamps the removing user into the share, then deletes it.
void excluirCentroCustoItem(const TRestServerConfig& servidor, qint64 idCota, qint64 usuario);

// A new cost centre of the company, written by the cost-centre registration's own writer.
using CentroCustoNovo = CadastroCentroCusto::Novo;
// The new id. Throws EErroGravacao when no id came or the server did not confirm.
qint64 gravarCentroCusto(const TRestServerConfig& servidor, const CentroCustoNovo& cc);
// True when the company has a cost centre with this code (the server compares without case).
// Throws when the server cannot be read, so a duplicate never passes for a free code.
bool existeCentroCusto(const TRestServerConfig& servidor, qint64 empresa, const QString& codigo);

} // namespace itens
