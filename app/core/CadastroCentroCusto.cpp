/*
 * Builds the text of the cost-centre query and writes new or changed CENTRO_CUSTO rows through the
 * REST server. Both writers begin with a local table laid out by `declarar`: an insert asks the
 * server for an id, fills one row and sends it, while a change hands a callback that fills the
 * fields to `Cadastro::atualizar`. The query is only returned as text, for the caller to run. No
 * state is kept between calls.
 */
#include "CadastroCentroCusto.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"

#include <algorithm>

namespace CadastroCentroCusto {

void declarar(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("CC_ID"), TFieldType::ftInteger},
                           {QStringLiteral("CC_FK_EMPRESA"), TFieldType::ftInteger},
                           {QStringLiteral("CC_DESCRICAO"), TFieldType::ftString},
                           {QStringLiteral("CC_CODIGO"), TFieldType::ftString},
                           {QStringLiteral("CC_DATA_CADASTRO"), TFieldType::ftDateTime},
                           {QStringLiteral("CC_FK_USUARIO"), TFieldType::ftInteger},
                           {QStringLiteral("CC_SITUACAO"), TFieldType::ftString}});
}

// With company 7, "A", field 1, text " adm " and order 0, the result keeps company 7's "A" rows
// whose CC_DESCRICAO contains "adm", sorted by CC_CODIGO.
QString sqlLista(qint64 empresa, const QString& situacao, int campo, const QString& texto, int ordem) {
    QString sql =
        QStringLiteral("SELECT *  FROM CENTRO_CUSTO   WHERE CC_FK_EMPRESA = ") + SqlText::Id(empresa);
    if (situacao == QLatin1String("A") || situacao == QLatin1String("I"))
        sql += QStringLiteral(" AND CC_SITUACAO = ") + SqlText::QuotedStr(situacao);
    const QString busca = texto.trimmed();
    const QStringList campos{QStringLiteral("CC_CODIGO"), QStringLiteral("CC_DESCRICAO")};
    // A negative index counts as 0, while 2 or more yields an empty name that is not in `campos`.
    // The column is put in with `arg` before the search text is appended, so a "%1" in the pattern
    // is never taken for a placeholder.
    if (!busca.isEmpty())
        sql +=
            QStringLiteral(" AND %1 LIKE ").arg(SqlText::Coluna(campos.value(std::max(0, campo)), campos)) +
            SqlText::LikeContains(busca);
    sql += QStringLiteral(" ORDER BY ") + SqlText::Coluna(campos.value(std::max(0, ordem)), campos);
    return sql;
}

qint64 inserir(const TRestServerConfig& servidor, const Novo& cc) {
    // Checked before the first request: a code of 20 characters passes, one of 21 throws with
    // nothing sent.
    if (cc.codigo.size() > tamanhoCodigo || cc.descricao.size() > tamanhoDescricao)
        throw Exception(QStringLiteral("Erro. O código aceita no máximo %1 caracteres e o nome %2.")
                            .arg(tamanhoCodigo)
                            .arg(tamanhoDescricao));
    TRestEntityTarvelin entidade(servidor, QStringLiteral("CENTRO_CUSTO"), QStringLiteral("CC_ID"));
    TFDMemTable t;
    declarar(t);
    entidade.ler(t, QStringLiteral("SELECT C.* FROM dbo.CENTRO_CUSTO C WHERE 1=2"));
    const int id = entidade.getID(QStringLiteral("GERA_ID_CENTRO_CUSTO"));
    // Without a positive id the insert stops here, before a row exists.
    if (id <= 0)
        throw EErroGravacao(QStringLiteral("Não foi possível obter um novo código em GERA_ID_CENTRO_CUSTO."));
    t.Append();
    t.FieldByName(QStringLiteral("CC_ID"))->SetAsInteger(id);
    t.FieldByName(QStringLiteral("CC_FK_EMPRESA"))->SetAsInteger(cc.empresa);
    t.FieldByName(QStringLiteral("CC_DESCRICAO"))->SetAsString(cc.descricao);
    t.FieldByName(QStringLiteral("CC_CODIGO"))->SetAsString(cc.codigo);
    t.FieldByName(QStringLiteral("CC_DATA_CADASTRO"))->SetAsDateTime(cc.agora);
    t.FieldByName(QStringLiteral("CC_FK_USUARIO"))->SetAsInteger(cc.usuario);
    t.FieldByName(QStringLiteral("CC_SITUACAO"))->SetAsString(cc.situacao);
    t.Post();
    entidade.inserir(t);
    return id;
}

void atualizar(const TRestServerConfig& servidor, const Alteracao& cc) {
    TFDMemTable tabela;
    declarar(tabela);
    Cadastro::atualizar(servidor, tabela, QStringLiteral("CENTRO_CUSTO"), QStringLiteral("CC_ID"), cc.id,
                        [&](TFDMemTable& t) {
                            t.FieldByName(QStringLiteral("CC_DESCRICAO"))->SetValue(cc.descricao);
                            t.FieldByName(QStringLiteral("CC_CODIGO"))->SetValue(cc.codigo);
                            // The change's own time and user overwrite the stored ones, so these
                            // two columns describe the last write.
                            t.FieldByName(QStringLiteral("CC_DATA_CADASTRO"))->SetValue(cc.agora);
                            t.FieldByName(QStringLiteral("CC_FK_USUARIO"))->SetValue(cc.usuario);
                            t.FieldByName(QStringLiteral("CC_SITUACAO"))->SetValue(cc.situacao);
                        });
}

} // namespace CadastroCentroCusto
