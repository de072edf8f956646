#pragma once

#include "Exception.h"
#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

// The relation of a received item to one of the company's internal products, as the product
// pop-up of the management and stock windows does it: the product list, the supplier, the
// relation row and the item, without widgets. Every write is judged by the server's answer; a
// refused one stops the operation, and its message names what was already written.
namespace controleEstoque {

// The two windows the pop-up serves; where they differ, the difference follows this.
enum class Janela { Gerenciar, Estoque };

// The widths of the product's columns: longer text is refused, never cut.
inline constexpr int tamanhoCodigo = 60;
inline constexpr int tamanhoDescricao = 60;
inline constexpr int tamanhoUnidade = 6;
inline constexpr int tamanhoNCM = 12;

// A new product's code is already used in the company.
class ECodigoDuplicado : public Exception {
public:
    using Exception::Exception;
};

// The item being related, with its note's supplier.
struct ItemRelacao {
    qint64 id = 0;
    qint64 idProduto = 0; // 0: not related yet
    QString codProdEmit;
    QString descProdEmit;
    QString ncm;
    QString cnpjEmit;
    QString razaoEmit;
};

// Who writes, and for which company.
struct Origem {
    TRestServerConfig servidor;
    qint64 empresa = 0;
    qint64 usuario = 0;
};

// The product typed into the new-product or edit tab (as typed; the writes trim).
struct ProdutoDigitado {
    QString codigo;
    QString descricao;
    QString ncm;
    QString unidade;
    std::optional<int> tipo; // TP_ID of the chosen type, when found
};

// The checks of the new-product and edit tabs, in their order: which field failed (0 code,
// 1 description, 2 NCM, 3 unit, 4 type) and its message; nothing when all pass. `semTipo` is the
// message of a missing type, which differs between the tabs and windows.
struct Recusa {
    int campo = 0;
    QString mensagem;
};
std::optional<Recusa> validar(const ProdutoDigitado& p, bool tipoEscolhido, const QString& semTipo);

// The CNPJ with ".", "/" and "-" removed.
QString digitosCnpj(const QString& cnpj);
// The new product's NCM: trimmed, with ".", "/" and "-" removed.
QString ncmNovo(const QString& ncm);

void declararProduto(TFDMemTable& t);
void declararTipoProduto(TFDMemTable& t);

// The product list of the company, with the filter appended when not empty, by code.
QString sqlProdutos(Janela janela, qint64 empresa, const QString& filtro);
// The filter of a search: position 0 searches the code, 1 the description, anything else nothing.
// The text is one literal: quotes, %, _ and [ mean themselves; letter case does not count.
QString filtroPesquisa(int campo, const QString& texto);
// The use types offered as product type, in the window's order.
QString sqlTipoProduto(Janela janela);
QString sqlTipoItemProduto(int id);
// The stock list: the items without product of the company's authorised NF-e registered on or after
// `corte`, by note number and supplier's code. A note without items lists nothing.
QString sqlListaProdutos(qint64 empresa, const QDate& corte);
void declararListaProdutos(TFDMemTable& t);
// That list read from the server; Exception when the read fails.
TFDMemTable getListaProdutos(const TRestServerConfig& servidor, qint64 empresa, const QDate& corte);

// The product list: true when it holds a product. A failed read throws EErroLeitura, so the
// pop-up shows the failure instead of an empty list.
bool getProdutos(const TRestServerConfig& servidor, Janela janela, qint64 empresa, const QString& filtro,
                 TFDMemTable& tableProduto);
// The other reads of the pop-up: false when the server could not be read (the table left empty,
// the cause logged).
bool getTipoProduto(const TRestServerConfig& servidor, Janela janela, TFDMemTable& tableTipoProduto);
bool getTipoItemProduto(const TRestServerConfig& servidor, int id, TFDMemTable& tableTipoItemProduto);

// Ties the item to the product: the supplier (created once), one relation row per (company,
// product, supplier, supplier's code), and the item pointed at the product. Throws Exception with
// "Ocorreu um erro ao relacionar item!" and what was written before the failure.
void relacionarProduto(const Origem& origem, const ItemRelacao& item, qint64 idProduto);

// What a new product became.
struct ProdutoNovo {
    qint64 id = 0;
};
// Creates the product and relates the item to it (in the stock window the item also takes the
// product's type). Throws ECodigoDuplicado, with nothing written, when the code is used; any other
// failure is an Exception naming the steps written.
ProdutoNovo gravarProdutoNovo(const Origem& origem, Janela janela, const ItemRelacao& item,
                              const ProdutoDigitado& novo);

// Deletes one relation row of the product with that supplier in the company; false when none was
// found or the deletion was refused.
bool excluirRelacaoProduto(const Origem& origem, qint64 idProduto, qint64 idFornecedor);

// Writes the edited product (the NCM as typed); in the stock window the item is also pointed at it
// with the edit's type. Throws ECodigoDuplicado when the new code is used by another product of the
// company, Exception for any other failure.
void alterarProduto(const Origem& origem, Janela janela, qint64 idProduto, const QString& codigoGuardado,
                    const ProdutoDigitado& editado, qint64 idItem);

} // namespace controleEstoque
