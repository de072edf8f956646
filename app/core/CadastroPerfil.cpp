/*
 * Builds the search for a company's access profiles, reads one profile's rights next to the
 * program's options, and saves a profile with those rights. Table layouts and most server traffic
 * go through the Cadastro helpers, while the right rows use an entity of their own because two
 * columns form their key. A save writes the profile first, since the right rows carry its id, and
 * then takes the options one at a time. Failures while saving come back as text for the user,
 * whereas a failed read is thrown.
 */
#include "CadastroPerfil.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"

namespace CadastroPerfil {

namespace {

// Profile and option together identify a row; the two permission columns hold the "S" or "N" that
// sn() gives. Both lerOpcoes and the save lay out their tables with it.
void declararDireito(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("PUD_FK_PERFIL_USUARIO"), TFieldType::ftInteger},
                           {QStringLiteral("PUD_FK_OPCAO_PROGRAMA"), TFieldType::ftInteger},
                           {QStringLiteral("PUD_PERMISSAO_ACESSAR"), TFieldType::ftString},
                           {QStringLiteral("PUD_PERMISSAO_EDITAR"), TFieldType::ftString}});
}

QString sn(bool sim) {
    return sim ? QStringLiteral("S") : QStringLiteral("N");
}

} // namespace

void declarar(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("PERF_ID"), TFieldType::ftInteger},
                           {QStringLiteral("PERF_DESCRICAO"), TFieldType::ftString},
                           {QStringLiteral("PERF_FK_EMPRESA"), TFieldType::ftInteger}});
}

// A blank search adds no condition, so all profiles of the company are found. With `campo` 0 the
// text " 12 " is trimmed and becomes a condition on PERF_ID 12, while "12a" does not convert and
// gets a condition that no row meets, so the statement stays valid and answers an empty list.
QString sqlLista(qint64 empresa, int campo, const QString& texto) {
    QString sql =
        QStringLiteral("SELECT * FROM PERFIL_USUARIO P WHERE P.PERF_FK_EMPRESA = ") + SqlText::Id(empresa);
    if (texto.trimmed().isEmpty())
        return sql;
    if (campo == 0) {
        bool inteiro = false;
        const qint64 id = texto.trimmed().toLongLong(&inteiro);
        // Text that is no whole number names no profile.
        return sql +
               (inteiro ? QStringLiteral(" AND P.PERF_ID = ") + SqlText::Id(id) : QStringLiteral(" AND 1=2"));
    }
    return sql + QStringLiteral(" AND PERF_DESCRICAO LIKE ") + SqlText::LikeContains(texto);
}

Opcoes lerOpcoes(const TRestServerConfig& servidor, qint64 empresa, qint64 perfil) {
    Opcoes l;
    Cadastro::declarar(l.opcoes, {{QStringLiteral("OPP_ID"), TFieldType::ftInteger},
                                  {QStringLiteral("OPP_DESCRICAO"), TFieldType::ftString}});
    declararDireito(l.direitos);
    // The outer joins keep the profile's own row even when it has no rights, so such a profile
    // answers one row with null PUD columns. The company condition keeps the profile of another
    // company out.
    Cadastro::lerLista(
        servidor, l.direitos,
        QStringLiteral("SELECT P.*,D.*,O.OPP_DESCRICAO,O.OPP_ID FROM PERFIL_USUARIO P LEFT OUTER JOIN "
                       "PERFIL_USUARIO_DIREITO D ON(D.PUD_FK_PERFIL_USUARIO = P.PERF_ID) LEFT OUTER JOIN "
                       "OPCAO_PROGRAMA O ON(O.OPP_ID = D.PUD_FK_OPCAO_PROGRAMA) WHERE P.PERF_FK_EMPRESA = ") +
            SqlText::Id(empresa) + QStringLiteral(" AND P.PERF_ID = ") + SqlText::Id(perfil) +
            QStringLiteral(" ORDER BY O.OPP_ID "));
    // The options need a read of their own: the join above yields just those the profile already
    // has a right row for.
    Cadastro::lerLista(servidor, l.opcoes, QStringLiteral("SELECT * FROM OPCAO_PROGRAMA ORDER BY OPP_ID "));
    return l;
}

// An empty result means that everything was written. Otherwise the list holds a single text,
// either for the profile itself or for all the options that failed.
QStringList gravar(const TRestServerConfig& servidor, const Dados& p) {
    // For a new profile this is replaced by the id that inserir returns, so the right rows below
    // point to the profile just written.
    qint64 id = p.id;
    try {
        TFDMemTable perfil;
        declarar(perfil);
        if (p.operacao == Operacao::Inclusao) {
            id = Cadastro::inserir(servidor, perfil, QStringLiteral("PERFIL_USUARIO"),
                                   QStringLiteral("PERF_ID"), QStringLiteral("S_PERFIL_USUARIO"),
                                   [&](TFDMemTable& t) {
                                       t.FieldByName(QStringLiteral("PERF_DESCRICAO"))->SetValue(p.descricao);
                                       t.FieldByName(QStringLiteral("PERF_FK_EMPRESA"))->SetValue(p.empresa);
                                   });
        } else if (p.operacao == Operacao::Alteracao) {
            Cadastro::atualizar(servidor, perfil, QStringLiteral("PERFIL_USUARIO"), QStringLiteral("PERF_ID"),
                                p.id, [&](TFDMemTable& t) {
                                    t.FieldByName(QStringLiteral("PERF_DESCRICAO"))->SetValue(p.descricao);
                                });
        } else {
            // Thrown inside the try on purpose of the flow: the catch below turns it into the same
            // returned text as a server failure, and no right is written.
            throw Exception(QStringLiteral("Nenhum perfil em edição."));
        }
    } catch (const std::exception& e) {
        return {QStringLiteral("Erro ao gravar o perfil: %1 Os direitos do perfil não foram gravados.")
                    .arg(mensagemDe(e))};
    }
    QStringList falhas;
    for (const Direito& d : p.direitos) {
        // The try stands inside the loop, so a failure is noted for its option and the next one is
        // still attempted.
        try {
            TFDMemTable direito;
            declararDireito(direito);
            TRestEntityTarvelin entidade(servidor, QStringLiteral("PERFIL_USUARIO_DIREITO"),
                                         QStringLiteral("PUD_FK_PERFIL_USUARIO"),
                                         QStringLiteral("PUD_FK_OPCAO_PROGRAMA"), false);
            // The row of this one pair only: a write sends every row of its table.
            entidade.ler(direito, QStringLiteral("SELECT * FROM PERFIL_USUARIO_DIREITO WHERE "
                                                 "PUD_FK_PERFIL_USUARIO = %1 AND PUD_FK_OPCAO_PROGRAMA = %2")
                                      .arg(SqlText::Id(id), SqlText::Id(d.opcao)));
            direito.First();
            const bool existe = !direito.IsEmpty();
            if (existe) {
                direito.Edit();
            } else {
                direito.Append();
                // Only a new row gets its key columns set; an existing one keeps the pair it was
                // found by.
                direito.FieldByName(QStringLiteral("PUD_FK_PERFIL_USUARIO"))->SetValue(id);
                direito.FieldByName(QStringLiteral("PUD_FK_OPCAO_PROGRAMA"))->SetValue(d.opcao);
            }
            direito.FieldByName(QStringLiteral("PUD_PERMISSAO_ACESSAR"))->SetValue(sn(d.acessar));
            direito.FieldByName(QStringLiteral("PUD_PERMISSAO_EDITAR"))->SetValue(sn(d.editar));
            direito.Post();
            if (existe)
                entidade.atualizar(direito, SqlText::Id(id), SqlText::Id(d.opcao));
            else
                entidade.inserir(direito);
        } catch (const std::exception& e) {
            // The last two values go in with one call, so a "%3" inside the option's description
            // is not mistaken for the place of the error message.
            falhas << QStringLiteral("%1 - %2: %3").arg(d.opcao).arg(d.descricao, mensagemDe(e));
        }
    }
    if (falhas.isEmpty())
        return {};
    return {QStringLiteral("O perfil foi gravado, mas os direitos destas opções não foram gravados:\r") +
            falhas.join(u'\r')};
}

} // namespace CadastroPerfil
