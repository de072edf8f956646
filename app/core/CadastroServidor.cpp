/*
 * Carries the shared steps by which registration code lays out in-memory tables and reads,
 * inserts, updates and deletes rows on the server. A caller declares its table first and hands it
 * in; the write helpers then read from the server into it, let a callback fill in the columns,
 * post the row locally and send it. Inserts and updates report failure by throwing, while a
 * deletion answers false and logs the cause.
 */
#include "CadastroServidor.h"

#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"

namespace Cadastro {

// The table is closed and its old definitions are cleared first, so a table already in use can be
// laid out again without keeping former columns.
void declarar(TFDMemTable& tabela, std::initializer_list<Coluna> colunas) {
    tabela.Close();
    tabela.FieldDefs().Clear();
    for (const Coluna& c : colunas)
        tabela.FieldDefs().Add(c.nome, c.tipo);
    tabela.CreateDataSet();
}

void lerLista(const TRestServerConfig& servidor, TFDMemTable& tabela, const QString& sql) {
    TRestEntityTarvelin entidade(servidor, QString(), QString());
    entidade.ler(tabela, sql);
}

TFDMemTable lerLista(const TRestServerConfig& servidor, const std::function<void(TFDMemTable&)>& declarar,
                     const QString& sql) {
    TFDMemTable tabela;
    // Here `declarar` is the callback parameter, which hides the function of the same name above.
    declarar(tabela);
    lerLista(servidor, tabela, sql);
    return tabela;
}

QString erroDeLeitura(const QString& motivo) {
    return QStringLiteral("Erro. ") + motivo;
}

// `tabela` must already be declared. The id is fetched before the row is appended, so a failed
// sequence leaves no half-filled row behind, and the key is set before `preencher` runs.
qint64 inserir(const TRestServerConfig& servidor, TFDMemTable& tabela, const QString& nomeTabela,
               const QString& chave, const QString& sequencia,
               const std::function<void(TFDMemTable&)>& preencher) {
    TRestEntityTarvelin entidade(servidor, nomeTabela, chave);
    entidade.ler(tabela,
                 QStringLiteral("SELECT * FROM %1 WHERE 1=2").arg(SqlText::Identificador(nomeTabela)));
    const int id = entidade.getID(sequencia);
    if (id <= 0)
        throw EErroGravacao(QStringLiteral("Não foi possível obter um novo código em %1.").arg(sequencia));
    tabela.Append();
    tabela.FieldByName(chave)->SetValue(static_cast<qlonglong>(id));
    preencher(tabela);
    tabela.Post();
    entidade.inserir(tabela);
    return id;
}

void atualizar(const TRestServerConfig& servidor, TFDMemTable& tabela, const QString& nomeTabela,
               const QString& chave, qint64 id, const std::function<void(TFDMemTable&)>& preencher) {
    TRestEntityTarvelin entidade(servidor, nomeTabela, chave);
    entidade.ler(
        tabela, QStringLiteral("SELECT * FROM %1 WHERE %2 = %3")
                    .arg(SqlText::Identificador(nomeTabela), SqlText::Identificador(chave), SqlText::Id(id)));
    tabela.First();
    // The key is compared as well as the row count, so an answer that carries a different row is
    // never edited and sent under `id`.
    if (tabela.IsEmpty() || tabela.FieldByName(chave)->AsLargeInt() != id)
        throw EErroGravacao(QStringLiteral("O registro %1 não existe mais no servidor.").arg(id));
    tabela.Edit();
    preencher(tabela);
    tabela.Post();
    entidade.atualizar(tabela, SqlText::Id(id));
}

// False covers both a row that was not found and a failure, but only an exception is logged.
// Nothing derived from std::exception leaves this function, so callers need just the result.
bool excluir(const TRestServerConfig& servidor, TFDMemTable& tabela, const QString& nomeTabela,
             const QString& chave, const QString& sqlLeitura) {
    try {
        TRestEntityTarvelin entidade(servidor, nomeTabela, chave);
        entidade.ler(tabela, sqlLeitura);
        tabela.First();
        if (tabela.IsEmpty())
            return false;
        const qint64 id = tabela.FieldByName(chave)->AsLargeInt();
        if (id <= 0)
            return false;
        return TRestEntityTarvelin::Sucesso(entidade.delete_(tabela, SqlText::Id(id)));
    } catch (const std::exception& e) {
        // The caller shows its own refusal; the cause is kept here.
        servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("Cadastro.excluir"), mensagemDe(e));
        return false;
    }
}

// The limit itself is accepted: with a maximum of 60, a text of 60 passes and one of 61 is
// refused. QString counts UTF-16 units, so a character outside the basic plane, such as an emoji,
// counts as two.
void exigirTamanho(const QString& texto, int maximo, const QString& campo) {
    if (texto.size() > maximo)
        throw Exception(QStringLiteral("Erro. O campo %1 aceita no máximo %2 caracteres (informados %3).")
                            .arg(campo)
                            .arg(maximo)
                            .arg(texto.size()));
}

QString rotuloEmpresa(const TDadosBasico& dados) {
    return dados.EmpresaAtivaRazao + u'\n' + dados.EmpresaAtivaCNPJ + QStringLiteral(" - ") +
           dados.EmpresaAtivaMunicipio + QStringLiteral(" - ") + dados.EmpresaAtivaUF;
}

} // namespace Cadastro
