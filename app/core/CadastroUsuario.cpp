/*
 * Manages the users of a company, where a user is an account in KV_USUARIO and a link row in
 * USUARIO_EMPRESA ties that account to the company with its profile, date limit and document
 * scope. An e-mail is first normalised and checked locally, then looked up on the server to learn
 * whether it is already linked, has an account elsewhere or is new. The save relies on that
 * distinction: it creates account and link, only the link, or changes both. Normalising the e-mail
 * the same way for the lookup and for the stored value is what lets a later lookup find the
 * account.
 */
#include "CadastroUsuario.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SmtpClient.h"
#include "SqlText.h"
#include "TFDMemTable.h"

#include <QRandomGenerator>

namespace CadastroUsuario {

namespace {

// The layout for writing an account. Unlike the one in declararLista it includes the password and
// hash columns, which the save has to fill.
void declararUsuario(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("KVUSU_ID"), TFieldType::ftInteger},
                           {QStringLiteral("KVUSU_EMAIL"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_ADMIN"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_SITUACAO"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_NOME"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_SENHA"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_CPF"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_TELEFONE"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_FOTO"), TFieldType::ftBlob},
                           {QStringLiteral("KVUSU_LIBERADO"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_FK_USUARIO"), TFieldType::ftInteger},
                           {QStringLiteral("KVUSU_HASH"), TFieldType::ftString}});
}

// The link has a key of its own, USUEMP_ID, besides the account and company it joins, so the save
// can address it by that one column.
void declararVinculo(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("USUEMP_ID"), TFieldType::ftInteger},
                           {QStringLiteral("USUEMP_FK_USUARIO"), TFieldType::ftInteger},
                           {QStringLiteral("USUEMP_FK_EMPRESA"), TFieldType::ftInteger},
                           {QStringLiteral("USUEMP_PERMISSAO_ACESSO"), TFieldType::ftString},
                           {QStringLiteral("USUEMP_DATA_LIMITE"), TFieldType::ftDateTime},
                           {QStringLiteral("USUEMP_DOC_DIGITAIS_ACESSO"), TFieldType::ftString},
                           {QStringLiteral("USUEMP_FK_PERFIL_USUARIO"), TFieldType::ftInteger}});
}

// The picture goes as bytes into a binary column and as its Base64 text into a column the server
// answered as text: either way the server stores the same PNG.
void definirFoto(TField* campo, const QByteArray& png) {
    // The choice follows the type the field has when the row is filled, not the ftBlob it was
    // declared with. A text column must not receive raw PNG bytes, as these are not valid text;
    // Base64 is plain ASCII, so the Latin-1 conversion below loses nothing.
    switch (campo->DataType()) {
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftStream:
        campo->SetAsBytes(png);
        break;
    default:
        campo->SetValue(QString::fromLatin1(png.toBase64()));
    }
}

// Sets the link columns that the user can edit, for a new link as well as a changed one, so both
// are stored alike. The account and company columns are left to the caller.
void preencherVinculo(TFDMemTable& t, const Dados& d) {
    // The limit is stored as the first moment of the chosen day in local time. Without a limit the
    // column is cleared explicitly, because a changed row still holds the old date and would
    // otherwise keep it.
    if (d.dataLimite)
        t.FieldByName(QStringLiteral("USUEMP_DATA_LIMITE"))->SetValue(d.dataLimite->startOfDay());
    else
        t.FieldByName(QStringLiteral("USUEMP_DATA_LIMITE"))->Clear();
    // "R" restricts the user to their own documents, "T" is stored when that restriction is off.
    t.FieldByName(QStringLiteral("USUEMP_DOC_DIGITAIS_ACESSO"))
        ->SetValue(d.somenteProprios ? QStringLiteral("R") : QStringLiteral("T"));
    t.FieldByName(QStringLiteral("USUEMP_FK_PERFIL_USUARIO"))->SetValue(d.perfil);
}

} // namespace

// Blanks inside the text are kept; only the ends are trimmed, so "  ABC " becomes "abc".
QString normalizarEmail(const QString& email) {
    return email.trimmed().toLower();
}

// Gives the message to show, or an empty text when the e-mail can be used. The tests run on the
// normalised form, so surrounding blanks neither make it invalid nor count towards its length. The
// empty case comes first to get its own message, and a length of exactly tamanhoEmail is accepted.
QString recusaEmail(const QString& email) {
    const QString e = normalizarEmail(email);
    if (e.isEmpty())
        return QStringLiteral("Erro. E-Mail inválido.");
    if (!enderecoEmailValido(e))
        return QStringLiteral("Erro. E-Mail inválido. Verifique!");
    if (e.size() > tamanhoEmail)
        return QStringLiteral("Erro. O campo E-Mail aceita no máximo %1 caracteres (informados %2).")
            .arg(tamanhoEmail)
            .arg(e.size());
    return {};
}

// These columns follow the SELECT of sqlLista name by name; a column added to one belongs in the
// other too.
void declararLista(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("KVUSU_ID"), TFieldType::ftInteger},
                           {QStringLiteral("KVUSU_EMAIL"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_ADMIN"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_SITUACAO"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_NOME"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_CPF"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_TELEFONE"), TFieldType::ftString},
                           {QStringLiteral("KVUSU_FOTO"), TFieldType::ftBlob},
                           {QStringLiteral("USUEMP_PERMISSAO_ACESSO"), TFieldType::ftString},
                           {QStringLiteral("USUEMP_DATA_LIMITE"), TFieldType::ftDateTime},
                           {QStringLiteral("USUEMP_DOC_DIGITAIS_ACESSO"), TFieldType::ftString},
                           {QStringLiteral("USUEMP_FK_PERFIL_USUARIO"), TFieldType::ftInteger},
                           {QStringLiteral("PERF_DESCRICAO"), TFieldType::ftString}});
}

// Lists the accounts linked to `empresa`, optionally filtered and sorted by name (0) or e-mail
// (1). The inner join leaves out accounts without a link to this company, while the outer join
// keeps a user whose link names no existing profile, with PERF_DESCRICAO null.
QString sqlLista(qint64 empresa, int campo, const QString& texto, int ordem) {
    const QStringList campos{QStringLiteral("KVUSU_NOME"), QStringLiteral("KVUSU_EMAIL")};
    // The list never carries the stored passwords or tokens: the window has no use for them.
    QString sql =
        QStringLiteral("SELECT C.KVUSU_ID, C.KVUSU_EMAIL, C.KVUSU_ADMIN, C.KVUSU_SITUACAO, C.KVUSU_NOME, "
                       "C.KVUSU_CPF, C.KVUSU_TELEFONE, C.KVUSU_FOTO, U.USUEMP_PERMISSAO_ACESSO, "
                       "U.USUEMP_DATA_LIMITE, U.USUEMP_DOC_DIGITAIS_ACESSO, U.USUEMP_FK_PERFIL_USUARIO, "
                       "PERF_DESCRICAO FROM USUARIO_EMPRESA U  INNER JOIN dbo.KV_USUARIO C "
                       "ON(C.KVUSU_ID = U.USUEMP_FK_USUARIO) LEFT OUTER JOIN PERFIL_USUARIO "
                       "ON(PERF_ID = U.USUEMP_FK_PERFIL_USUARIO) WHERE U.USUEMP_FK_EMPRESA =  ") +
        SqlText::Id(empresa);
    const QString busca = texto.trimmed();
    // The trimmed copy only decides whether there is a filter; the pattern is made from `texto`.
    // An index out of range is pulled to the nearest valid one, so 5 picks the e-mail and -1 the
    // name. The pattern is appended after arg() has run, so a "%1" in the search text is not taken
    // for a placeholder.
    if (!busca.isEmpty())
        sql +=
            QStringLiteral(" AND %1 LIKE ").arg(SqlText::Coluna(campos.value(qBound(0, campo, 1)), campos)) +
            SqlText::LikeContains(texto);
    // The sort column is bounded in the same way and is independent of the searched one.
    sql += QStringLiteral(" ORDER BY ") + SqlText::Coluna(campos.value(qBound(0, ordem, 1)), campos);
    return sql;
}

// Copies the rows into plain values, so the caller needs no table. A company without profiles
// gives an empty list, and the order is whatever the server answers, as the statement sets none.
QList<Perfil> lerPerfis(const TRestServerConfig& servidor, qint64 empresa) {
    TFDMemTable tablePerfil;
    Cadastro::declarar(tablePerfil, {{QStringLiteral("PERF_ID"), TFieldType::ftInteger},
                                     {QStringLiteral("PERF_DESCRICAO"), TFieldType::ftString},
                                     {QStringLiteral("PERF_FK_EMPRESA"), TFieldType::ftInteger}});
    TRestEntityTarvelin entidade(servidor, QString(), QString());
    entidade.ler(tablePerfil, QStringLiteral("SELECT * FROM PERFIL_USUARIO P WHERE P.PERF_FK_EMPRESA = ") +
                                  SqlText::Id(empresa));
    QList<Perfil> perfis;
    for (tablePerfil.First(); !tablePerfil.Eof(); tablePerfil.Next())
        perfis.append({tablePerfil.FieldByName(QStringLiteral("PERF_ID"))->AsLargeInt(),
                       tablePerfil.FieldByName(QStringLiteral("PERF_DESCRICAO"))->AsString()});
    return perfis;
}

// Answers with one of three situations: `vinculado` when the account already belongs to the
// company, `conta` filled when it exists but is not linked here, or neither when the e-mail is
// unknown. It does not check the e-mail's form, which is the job of recusaEmail.
Verificacao verificarEmail(const TRestServerConfig& servidor, qint64 empresa, const QString& email) {
    // Quoted once as an SQL literal and used in both statements, so the two lookups compare the
    // same value.
    const QString endereco = SqlText::QuotedStr(normalizarEmail(email));
    Verificacao v;
    TRestEntityTarvelin entidade(servidor, QString(), QString());

    TFDMemTable tbChecaUsuarioEmpresa;
    Cadastro::declarar(tbChecaUsuarioEmpresa, {{QStringLiteral("USUEMP_ID"), TFieldType::ftInteger}});
    entidade.ler(tbChecaUsuarioEmpresa,
                 QStringLiteral("SELECT E.USUEMP_ID FROM dbo.USUARIO_EMPRESA E INNER JOIN dbo.KV_USUARIO C "
                                "ON(C.KVUSU_ID = E.USUEMP_FK_USUARIO) WHERE E.USUEMP_FK_EMPRESA = ") +
                     SqlText::Id(empresa) + QStringLiteral(" AND C.KVUSU_EMAIL = ") + endereco);
    tbChecaUsuarioEmpresa.First();
    // A row counts only with a positive id; the same test is applied to the account below.
    v.vinculado = !tbChecaUsuarioEmpresa.IsEmpty() &&
                  tbChecaUsuarioEmpresa.FieldByName(QStringLiteral("USUEMP_ID"))->AsLargeInt() > 0;
    // Read before the early return, so the profiles are there in all three situations.
    v.perfis = lerPerfis(servidor, empresa);
    // For a linked user the account is not looked up, so `conta` stays unset and must not be read
    // as proof that no account exists.
    if (v.vinculado)
        return v;

    TFDMemTable tbChecaUsuario;
    Cadastro::declarar(tbChecaUsuario, {{QStringLiteral("KVUSU_ID"), TFieldType::ftInteger},
                                        {QStringLiteral("KVUSU_EMAIL"), TFieldType::ftString},
                                        {QStringLiteral("KVUSU_ADMIN"), TFieldType::ftString},
                                        {QStringLiteral("KVUSU_SITUACAO"), TFieldType::ftString},
                                        {QStringLiteral("KVUSU_NOME"), TFieldType::ftString},
                                        {QStringLiteral("KVUSU_CPF"), TFieldType::ftString},
                                        {QStringLiteral("KVUSU_TELEFONE"), TFieldType::ftString}});
    entidade.ler(
        tbChecaUsuario,
        QStringLiteral("SELECT C.KVUSU_ID, C.KVUSU_EMAIL, C.KVUSU_ADMIN, C.KVUSU_SITUACAO, C.KVUSU_NOME, "
                       "C.KVUSU_CPF, C.KVUSU_TELEFONE FROM dbo.KV_USUARIO C WHERE C.KVUSU_EMAIL = ") +
            endereco);
    tbChecaUsuario.First();
    if (!tbChecaUsuario.IsEmpty() && tbChecaUsuario.FieldByName(QStringLiteral("KVUSU_ID"))->AsLargeInt() > 0)
        v.conta = Conta{tbChecaUsuario.FieldByName(QStringLiteral("KVUSU_ID"))->AsLargeInt(),
                        tbChecaUsuario.FieldByName(QStringLiteral("KVUSU_NOME"))->AsString(),
                        tbChecaUsuario.FieldByName(QStringLiteral("KVUSU_EMAIL"))->AsString(),
                        tbChecaUsuario.FieldByName(QStringLiteral("KVUSU_SITUACAO"))->AsString()};
    return v;
}

// Returns the account's id in each case. With `inclusao` and an id of 0 an account and a link are
// created; with `inclusao` and a positive id, as verificarEmail finds it, only the link is
// created; without `inclusao` both existing rows are changed.
qint64 gravar(const TRestServerConfig& servidor, const Dados& d) {
    qint64 conta = d.id;
    TFDMemTable tbEdicaoUsuario;
    declararUsuario(tbEdicaoUsuario);
    TFDMemTable tbEdicaoUsuarioEmpresa;
    declararVinculo(tbEdicaoUsuarioEmpresa);

    if (d.inclusao) {
        // An account that already exists is not rewritten here: its name, password and picture
        // stay as they are, and those fields of `d` are ignored.
        if (conta <= 0) {
            // The account has to come first, because its new id goes into the link row below. If
            // this throws, no link is written.
            conta = Cadastro::inserir(
                servidor, tbEdicaoUsuario, QStringLiteral("KV_USUARIO"), QStringLiteral("KVUSU_ID"),
                QStringLiteral("GERA_ID_USUARIO"), [&](TFDMemTable& t) {
                    t.FieldByName(QStringLiteral("KVUSU_EMAIL"))->SetValue(normalizarEmail(d.email));
                    t.FieldByName(QStringLiteral("KVUSU_ADMIN"))->SetValue(QStringLiteral("S"));
                    t.FieldByName(QStringLiteral("KVUSU_NOME"))->SetValue(d.nome);
                    t.FieldByName(QStringLiteral("KVUSU_SENHA"))->SetValue(d.senhaCifrada);
                    t.FieldByName(QStringLiteral("KVUSU_SITUACAO"))->SetValue(d.situacao);
                    t.FieldByName(QStringLiteral("KVUSU_LIBERADO"))->SetValue(QStringLiteral("N"));
                    t.FieldByName(QStringLiteral("KVUSU_FK_USUARIO"))->SetValue(d.usuarioLogado);
                    t.FieldByName(QStringLiteral("KVUSU_HASH"))->SetValue(d.hash);
                    // Without a picture the column is not touched, so a new row keeps it unset
                    // and, in the change below, the stored picture stays.
                    if (!d.fotoPng.isEmpty())
                        definirFoto(t.FieldByName(QStringLiteral("KVUSU_FOTO")), d.fotoPng);
                });
        }
        Cadastro::inserir(servidor, tbEdicaoUsuarioEmpresa, QStringLiteral("USUARIO_EMPRESA"),
                          QStringLiteral("USUEMP_ID"), QStringLiteral("GERA_ID_USUARIO_EMPRESA"),
                          [&](TFDMemTable& t) {
                              t.FieldByName(QStringLiteral("USUEMP_FK_USUARIO"))->SetValue(conta);
                              t.FieldByName(QStringLiteral("USUEMP_FK_EMPRESA"))->SetValue(d.empresa);
                              preencherVinculo(t, d);
                          });
        return conta;
    }

    // The e-mail, KVUSU_ADMIN, KVUSU_LIBERADO and KVUSU_HASH are not set when changing an account,
    // so they go back as they were read.
    Cadastro::atualizar(servidor, tbEdicaoUsuario, QStringLiteral("KV_USUARIO"), QStringLiteral("KVUSU_ID"),
                        conta, [&](TFDMemTable& t) {
                            t.FieldByName(QStringLiteral("KVUSU_NOME"))->SetValue(d.nome);
                            // An empty password means that the user did not enter a new one;
                            // writing it would wipe the stored password.
                            if (!d.senhaCifrada.isEmpty())
                                t.FieldByName(QStringLiteral("KVUSU_SENHA"))->SetValue(d.senhaCifrada);
                            t.FieldByName(QStringLiteral("KVUSU_SITUACAO"))->SetValue(d.situacao);
                            t.FieldByName(QStringLiteral("KVUSU_FK_USUARIO"))->SetValue(d.usuarioLogado);
                            if (!d.fotoPng.isEmpty())
                                definirFoto(t.FieldByName(QStringLiteral("KVUSU_FOTO")), d.fotoPng);
                        });

    // The link of this account to this company, found by both, is changed by its own key.
    TRestEntityTarvelin vinculo(servidor, QStringLiteral("USUARIO_EMPRESA"), QStringLiteral("USUEMP_ID"));
    // Cadastro::atualizar cannot be used for this row, as it searches by key and only the account
    // and the company are known here. The read therefore finds the link by those two and yields
    // the key for the write.
    vinculo.ler(tbEdicaoUsuarioEmpresa,
                QStringLiteral("SELECT * FROM dbo.USUARIO_EMPRESA E WHERE USUEMP_FK_USUARIO = ") +
                    SqlText::Id(conta) + QStringLiteral(" AND USUEMP_FK_EMPRESA = ") +
                    SqlText::Id(d.empresa));
    tbEdicaoUsuarioEmpresa.First();
    if (tbEdicaoUsuarioEmpresa.IsEmpty())
        throw EErroGravacao(QStringLiteral("O usuário %1 não está mais ligado à empresa.").arg(conta));
    // Taken from the row just read, as the update below addresses the link by USUEMP_ID and not by
    // account and company.
    const qint64 idVinculo = tbEdicaoUsuarioEmpresa.FieldByName(QStringLiteral("USUEMP_ID"))->AsLargeInt();
    tbEdicaoUsuarioEmpresa.Edit();
    preencherVinculo(tbEdicaoUsuarioEmpresa, d);
    tbEdicaoUsuarioEmpresa.Post();
    vinculo.atualizar(tbEdicaoUsuarioEmpresa, SqlText::Id(idVinculo));
    return conta;
}

// Four random 32-bit words give 16 bytes, and at two hex digits per byte the token has 32
// characters. Leading zeros are kept (a byte of 10 becomes "0A"), so the length does not vary.
QString novoToken() {
    quint32 palavras[4];
    // The system generator draws on the operating system's cryptographic source. A seeded
    // generator would make tokens predictable.
    QRandomGenerator::system()->fillRange(palavras);
    QByteArray bytes(reinterpret_cast<const char*>(palavras), sizeof palavras);
    return QString::fromLatin1(bytes.toHex().toUpper());
}

} // namespace CadastroUsuario
