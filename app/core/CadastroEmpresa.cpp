/*
 * Reads the company list and its state and city lookups, checks a certificate file and saves
 * companies through the REST server. Saving a new company writes several dependent rows, each
 * request on its own, so `gravarNova` notes what it wrote in a list and `gravar` has `desfazer`
 * delete those rows when a step throws. Changing a company touches one row and needs no such list.
 * `gravar` does not call `verificarPfx`, so a caller that wants the certificate checked must do it
 * first.
 */
#include "CadastroEmpresa.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "FiscalDFeException.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TDFeSSL.h"
#include "TFDMemTable.h"

#include <QList>

#include <utility>

namespace CadastroEmpresa {

namespace {

void definir(TFDMemTable& t, const char* campo, const QVariant& valor) {
    t.FieldByName(QString::fromLatin1(campo))->SetValue(valor);
}

// A blob column takes the stored form as bytes (its write encodes them once more); a column the
// layout read gave as text takes the wire form itself.
void definirCertificado(TFDMemTable& t, const QByteArray& pfx) {
    // The type is asked of the field itself, because the layout may have changed with the read.
    // For the file bytes 01 02 03 a blob column gets "AQID", which its write encodes again; a text
    // column gets the finished "QVFJRA==". Both reach the server alike.
    TField* campo = t.FieldByName(QStringLiteral("EMP_ARQ_CERTIFICADO"));
    if (storageOf(campo->DataType()) == TFieldStorage::Bytes)
        campo->SetAsBytes(paraGravar(pfx));
    else
        campo->SetValue(QString::fromLatin1(paraGravar(pfx).toBase64()));
}

using T = TFieldType;

// The layouts of the rows a save writes, so an insert has them even when the server answers a
// read that matches no row with nothing at all.
void declararEmpresa(TFDMemTable& t) {
    // Serves both the insert and the change. The callbacks find fields by these names, so the
    // spelling EMP_VERSAO_SHEMA_CTE must stay the same here and in `gravarNova`.
    Cadastro::declarar(t, {{QStringLiteral("EMP_ID"), T::ftInteger},
                           {QStringLiteral("EMP_RAZAO")},
                           {QStringLiteral("EMP_CNPJ")},
                           {QStringLiteral("EMP_FK_UF"), T::ftInteger},
                           {QStringLiteral("EMP_CERTIFICADO")},
                           {QStringLiteral("EMP_SITUACAO")},
                           {QStringLiteral("EMP_FK_CIDADE"), T::ftInteger},
                           {QStringLiteral("EMP_CLIENTE_VESK")},
                           {QStringLiteral("EMP_VERSAO_SCHEMA")},
                           {QStringLiteral("EMP_VERSAO_SHEMA_CTE")},
                           {QStringLiteral("EMP_INSC_MUNICIPAL")},
                           {QStringLiteral("EMP_CNAE")},
                           {QStringLiteral("EMP_ARQ_CERTIFICADO"), T::ftBlob},
                           {QStringLiteral("EMP_NOME_ARQUIVO")},
                           {QStringLiteral("EMP_DATA_VENC_CERT"), T::ftDateTime},
                           {QStringLiteral("EMP_FK_USUARIO"), T::ftInteger},
                           {QStringLiteral("EMP_SENHA_CERTIFICADO")}});
}

// One row this save wrote, to be deleted again when a later step fails.
struct Escrita {
    // The rows to delete are those of `tabela` whose column `chave` equals `id`. The column need
    // not be the table's own key, so one entry can stand for many rows.
    QString tabela;
    QString chave;
    qint64 id = 0;
};

// Deletes in reverse order of writing, so rows that refer to a profile or company go before the
// row they refer to. If the insert of the user's link fails, the rights go first, then the
// profile, then the company. Failures are caught inside the loop, so one failed deletion neither
// stops the rest nor replaces the error `gravar` is about to rethrow.
void desfazer(const TRestServerConfig& servidor, const QList<Escrita>& escritas) {
    for (auto it = escritas.crbegin(); it != escritas.crend(); ++it) {
        try {
            TRestEntityTarvelin entidade(servidor, it->tabela, it->chave);
            TFDMemTable vazia;
            entidade.excluir(vazia, SqlText::Id(it->id));
        } catch (const std::exception& e) {
            // The others are still deleted; the save's own failure is what the user sees, and the
            // row left behind is in the log for whoever tidies the server.
            servidor.log().registrar(
                NivelRegistro::Erro, QStringLiteral("CadastroEmpresa.desfazer"),
                QStringLiteral("A linha %1 de %2 gravada por um cadastro que falhou ficou no "
                               "servidor: ")
                        .arg(it->id)
                        .arg(it->tabela) +
                    mensagemDe(e));
        }
    }
}

// Writes the company, its administrator profile, that profile's rights, the user's link and the
// integration row, in this order because later rows store the ids of earlier ones. `escritas`
// belongs to the caller and is filled along the way, so it still tells what was written when an
// exception leaves this function.
void gravarNova(const TRestServerConfig& servidor, const Dados& d, QList<Escrita>& escritas) {
    TFDMemTable tbEmpresa;
    declararEmpresa(tbEmpresa);
    const qint64 empresa =
        Cadastro::inserir(servidor, tbEmpresa, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"),
                          QStringLiteral("GERA_ID_EMPRESA"), [&](TFDMemTable& t) {
                              definir(t, "EMP_RAZAO", d.razao);
                              definir(t, "EMP_CNPJ", d.cnpj);
                              definir(t, "EMP_CERTIFICADO", d.serie);
                              definir(t, "EMP_SITUACAO", d.situacao);
                              // An id of 0 or less means none was chosen; the column is then left
                              // unset instead of pointing at a state that does not exist. The city
                              // follows the same rule.
                              if (d.uf > 0)
                                  definir(t, "EMP_FK_UF", d.uf);
                              if (d.cidade > 0)
                                  definir(t, "EMP_FK_CIDADE", d.cidade);
                              definir(t, "EMP_CLIENTE_VESK", QStringLiteral("S"));
                              if (d.vencimento.isValid())
                                  definir(t, "EMP_DATA_VENC_CERT", d.vencimento);
                              // The two schema versions are set only here; a later change of the
                              // company leaves them as stored.
                              definir(t, "EMP_VERSAO_SCHEMA", QStringLiteral("4.00"));
                              definir(t, "EMP_VERSAO_SHEMA_CTE", QStringLiteral("3.00"));
                              definir(t, "EMP_INSC_MUNICIPAL", d.inscricaoMunicipal);
                              definir(t, "EMP_FK_USUARIO", d.usuarioLogado);
                              if (!d.senhaCifrada.isEmpty())
                                  definir(t, "EMP_SENHA_CERTIFICADO", d.senhaCifrada);
                              // The file name is written only together with the certificate, so
                              // the two columns keep describing the same file.
                              if (!d.pfx.isEmpty()) {
                                  definirCertificado(t, d.pfx);
                                  definir(t, "EMP_NOME_ARQUIVO", d.nomeArquivo.trimmed());
                              }
                          });
    // Entered only once the insert has returned its id, since the undo needs that id. A new step
    // placed between existing ones must add its own entry too.
    escritas.append({QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"), empresa});

    TFDMemTable tbPerfil;
    Cadastro::declarar(tbPerfil, {{QStringLiteral("PERF_ID"), T::ftInteger},
                                  {QStringLiteral("PERF_DESCRICAO")},
                                  {QStringLiteral("PERF_FK_EMPRESA"), T::ftInteger}});
    // The id returned here is stored in each right and in the user's link below, so the profile
    // has to exist before both.
    const qint64 perfil =
        Cadastro::inserir(servidor, tbPerfil, QStringLiteral("PERFIL_USUARIO"), QStringLiteral("PERF_ID"),
                          QStringLiteral("S_PERFIL_USUARIO"), [&](TFDMemTable& t) {
                              definir(t, "PERF_DESCRICAO", QStringLiteral("ADMINISTRADOR"));
                              definir(t, "PERF_FK_EMPRESA", empresa);
                          });
    escritas.append({QStringLiteral("PERFIL_USUARIO"), QStringLiteral("PERF_ID"), perfil});

    TFDMemTable tbOpcoes;
    Cadastro::declarar(tbOpcoes, {{QStringLiteral("OPP_ID"), T::ftInteger},
                                  {QStringLiteral("OPP_DESCRICAO")},
                                  {QStringLiteral("OPP_OBSERVACAO")}});
    // Table and key names stay empty because this entity only runs a query and writes nothing.
    TRestEntityTarvelin leitura(servidor, QString(), QString());
    leitura.ler(tbOpcoes, QStringLiteral("SELECT * FROM OPCAO_PROGRAMA ORDER BY OPP_ID"));
    QList<qint64> opcoes;
    // The ids are gathered before the first right is written; those of 0 or less are left out.
    for (tbOpcoes.First(); !tbOpcoes.Eof(); tbOpcoes.Next())
        if (const qint64 opp = tbOpcoes.FieldByName(QStringLiteral("OPP_ID"))->AsLargeInt(); opp > 0)
            opcoes.append(opp);
    // Three options give three inserts but a single undo entry, made before the first insert so
    // that a failure at the second still removes the first. With no options there is nothing to
    // write or undo.
    if (!opcoes.isEmpty()) {
        // The rights are deleted by their profile, all at once, should a later step fail.
        escritas.append(
            {QStringLiteral("PERFIL_USUARIO_DIREITO"), QStringLiteral("PUD_FK_PERFIL_USUARIO"), perfil});
        TRestEntityTarvelin direitos(servidor, QStringLiteral("PERFIL_USUARIO_DIREITO"),
                                     QStringLiteral("PUD_FK_PERFIL_USUARIO"));
        for (const qint64 opp : opcoes) {
            // A new table for each right keeps one row per insert; a shared table would still hold
            // the rows already sent.
            TFDMemTable tbDireito;
            Cadastro::declarar(tbDireito, {{QStringLiteral("PUD_FK_PERFIL_USUARIO"), T::ftInteger},
                                           {QStringLiteral("PUD_FK_OPCAO_PROGRAMA"), T::ftInteger},
                                           {QStringLiteral("PUD_PERMISSAO_ACESSAR")},
                                           {QStringLiteral("PUD_PERMISSAO_EDITAR")}});
            direitos.ler(tbDireito, QStringLiteral("SELECT * FROM PERFIL_USUARIO_DIREITO WHERE 1=2"));
            tbDireito.Append();
            definir(tbDireito, "PUD_FK_PERFIL_USUARIO", perfil);
            definir(tbDireito, "PUD_FK_OPCAO_PROGRAMA", opp);
            definir(tbDireito, "PUD_PERMISSAO_ACESSAR", QStringLiteral("S"));
            definir(tbDireito, "PUD_PERMISSAO_EDITAR", QStringLiteral("S"));
            tbDireito.Post();
            direitos.inserir(tbDireito);
        }
    }

    TFDMemTable tbVinculo;
    Cadastro::declarar(tbVinculo, {{QStringLiteral("USUEMP_ID"), T::ftInteger},
                                   {QStringLiteral("USUEMP_FK_USUARIO"), T::ftInteger},
                                   {QStringLiteral("USUEMP_FK_EMPRESA"), T::ftInteger},
                                   {QStringLiteral("USUEMP_PERMISSAO_ACESSO")},
                                   {QStringLiteral("USUEMP_FK_PERFIL_USUARIO"), T::ftInteger}});
    // `sqlLista` reaches companies through USUARIO_EMPRESA, so this row is what makes the new
    // company appear in the list of the user who created it.
    const qint64 vinculo =
        Cadastro::inserir(servidor, tbVinculo, QStringLiteral("USUARIO_EMPRESA"), QStringLiteral("USUEMP_ID"),
                          QStringLiteral("GERA_ID_USUARIO_EMPRESA"), [&](TFDMemTable& t) {
                              definir(t, "USUEMP_FK_USUARIO", d.usuarioLogado);
                              definir(t, "USUEMP_FK_EMPRESA", empresa);
                              definir(t, "USUEMP_FK_PERFIL_USUARIO", perfil);
                              definir(t, "USUEMP_PERMISSAO_ACESSO", QStringLiteral("T"));
                          });
    escritas.append({QStringLiteral("USUARIO_EMPRESA"), QStringLiteral("USUEMP_ID"), vinculo});

    // The row is identified by the company's id, so no id is generated and the entity is used
    // directly instead of `Cadastro::inserir`. It gets no undo entry because no step follows it.
    TRestEntityTarvelin integracao(servidor, QStringLiteral("INTEGRACAO"),
                                   QStringLiteral("INTEG_FK_EMPRESA"));
    TFDMemTable tbIntegracao;
    Cadastro::declarar(tbIntegracao, {{QStringLiteral("INTEG_FK_EMPRESA"), T::ftInteger},
                                      {QStringLiteral("INTEG_PRODUTO")},
                                      {QStringLiteral("INTEG_FORNECEDOR")},
                                      {QStringLiteral("INTEG_RELACAO")}});
    integracao.ler(tbIntegracao, QStringLiteral("SELECT * FROM dbo.INTEGRACAO WHERE 1=2"));
    tbIntegracao.Append();
    definir(tbIntegracao, "INTEG_FK_EMPRESA", empresa);
    definir(tbIntegracao, "INTEG_PRODUTO", QStringLiteral("S"));
    definir(tbIntegracao, "INTEG_FORNECEDOR", QStringLiteral("S"));
    definir(tbIntegracao, "INTEG_RELACAO", QStringLiteral("S"));
    tbIntegracao.Post();
    integracao.inserir(tbIntegracao);
}

} // namespace

// The columns match the select list of `sqlLista`; a column added to one belongs in the other as
// well.
void declararLista(TFDMemTable& t) {
    using T = TFieldType;
    Cadastro::declarar(t, {{QStringLiteral("EMP_ID"), T::ftInteger},
                           {QStringLiteral("EMP_RAZAO")},
                           {QStringLiteral("EMP_CNPJ")},
                           {QStringLiteral("EMP_SITUACAO")},
                           {QStringLiteral("EMP_DATA_VENC_CERT"), T::ftDateTime},
                           {QStringLiteral("EMP_INSC_MUNICIPAL")},
                           {QStringLiteral("MI_NOME")},
                           {QStringLiteral("UF_SIGLA")},
                           {QStringLiteral("MI_ID"), T::ftInteger},
                           {QStringLiteral("EMP_CERTIFICADO")},
                           {QStringLiteral("EMP_NOME_ARQUIVO")}});
}

void declararUFs(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("UF_ID"), TFieldType::ftInteger}, {QStringLiteral("UF_SIGLA")}});
}

void declararCidades(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("MI_ID"), TFieldType::ftInteger},
                           {QStringLiteral("MI_NOME")},
                           {QStringLiteral("MI_FK_UF"), TFieldType::ftInteger}});
}

TFDMemTable lerUFs(const TRestServerConfig& servidor) {
    TFDMemTable ufs;
    declararUFs(ufs);
    // Whatever standard exception the read raises leaves as an `Exception` whose message says
    // which list failed, followed by the cause.
    try {
        TRestEntityTarvelin entidade(servidor, QString(), QString());
        entidade.ler(ufs, QStringLiteral("SELECT * FROM dbo.UF ORDER BY UF_SIGLA"));
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Ocorreu um erro ao buscar lista de UF. ") + mensagemDe(e));
    }
    return ufs;
}

// `uf` is the state's abbreviation, such as "SP", not its UF_ID. The statement is built inside the
// try, so a failure to quote the text is reported with the same prefix as a failed read.
TFDMemTable lerCidades(const TRestServerConfig& servidor, const QString& uf) {
    TFDMemTable cidades;
    declararCidades(cidades);
    try {
        TRestEntityTarvelin entidade(servidor, QString(), QString());
        entidade.ler(cidades,
                     QStringLiteral("SELECT M.MI_ID,M.MI_NOME,M.MI_FK_UF FROM dbo.MUNICIPIOS_IBGE M "
                                    "INNER JOIN dbo.UF ON(UF_ID = M.MI_FK_UF) WHERE UF.UF_SIGLA = ") +
                         SqlText::QuotedStr(uf) + QStringLiteral(" ORDER BY M.MI_NOME "));
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Ocorreu um erro ao carregar a lista de cidades. ") + mensagemDe(e));
    }
    return cidades;
}

// Turns "12.345.678/0001-95" into "12345678000195". Only dots, slashes, hyphens and outer spaces
// go; letters and inner spaces stay, so the result is not proof of a valid number.
QString somenteCnpj(const QString& cnpj) {
    QString s = cnpj;
    s.remove(u'.').remove(u'/').remove(u'-');
    return s.trimmed();
}

// The inner joins limit the list to companies linked to `usuario` whose city and state both exist
// in the lookup tables; a company saved without either one is not listed.
QString sqlLista(qint64 usuario, int campo, const QString& texto, int ordem) {
    const QStringList campos{QStringLiteral("EMP_RAZAO"), QStringLiteral("EMP_CNPJ")};
    // The stored certificate password never travels to the list: the window never shows it.
    QString sql =
        QStringLiteral("SELECT E.EMP_ID, E.EMP_RAZAO, E.EMP_CNPJ, E.EMP_SITUACAO, E.EMP_DATA_VENC_CERT, "
                       "E.EMP_INSC_MUNICIPAL, M.MI_NOME, UF.UF_SIGLA, M.MI_ID, E.EMP_CERTIFICADO, "
                       "E.EMP_NOME_ARQUIVO FROM dbo.USUARIO_EMPRESA UE INNER JOIN dbo.EMPRESA E "
                       "ON(E.EMP_ID = UE.USUEMP_FK_EMPRESA) INNER JOIN dbo.MUNICIPIOS_IBGE M "
                       "ON(M.MI_ID = E.EMP_FK_CIDADE) INNER JOIN dbo.UF ON(UF.UF_ID = E.EMP_FK_UF) "
                       "WHERE UE.USUEMP_FK_USUARIO = ") +
        SqlText::Id(usuario);
    const QString busca = texto.trimmed();
    if (!busca.isEmpty()) {
        // Out-of-range indexes are clamped, so -3 means the name and 7 the CNPJ. Field 1 with
        // "12.345" searches EMP_CNPJ for "12345"; in the name search punctuation is kept.
        const int c = qBound(0, campo, 1);
        sql += QStringLiteral(" AND %1 LIKE ").arg(SqlText::Coluna(campos.value(c), campos)) +
               SqlText::LikeContains(c == 1 ? somenteCnpj(busca) : busca);
    }
    sql += QStringLiteral(" ORDER BY ") + SqlText::Coluna(campos.value(qBound(0, ordem, 1)), campos);
    return sql;
}

// Loads the file with its password just to see whether that works; nothing is kept. Data and
// password must be set before the load that uses them. Only the fiscal library's own exception is
// turned into `Exception`; others pass through unchanged.
void verificarPfx(const QByteArray& pfx, const QString& senha) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    ssl.SetDadosPFX(pfx);
    ssl.SetSenha(senha);
    try {
        ssl.CarregarCertificado();
    } catch (const EFiscalDFeException& e) {
        throw Exception(mensagemDe(e));
    }
}

// The stored form is the Base64 text of the file, not its raw bytes, so a reader of the column
// must decode it to get the PFX back. `definirCertificado` relies on this for both column types.
QByteArray paraGravar(const QByteArray& pfx) {
    return pfx.toBase64();
}

// `d.inclusao` chooses the path: a new company ignores `d.id` and is first looked up by CNPJ,
// while a change uses `d.id` and makes no such lookup.
Resultado gravar(const TRestServerConfig& servidor, const Dados& d) {
    if (d.inclusao) {
        TFDMemTable tbExiste;
        Cadastro::declarar(tbExiste,
                           {{QStringLiteral("EMP_ID"), T::ftInteger}, {QStringLiteral("EMP_RAZAO")}});
        TRestEntityTarvelin leitura(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"));
        // The CNPJ is compared as given, without `somenteCnpj`, so the caller must pass it in the
        // form the stored rows use for a duplicate to be found.
        leitura.ler(tbExiste,
                    QStringLiteral("SELECT E.EMP_ID,E.EMP_RAZAO FROM dbo.EMPRESA E WHERE E.EMP_CNPJ = ") +
                        SqlText::QuotedStr(d.cnpj));
        tbExiste.First();
        // An answer without rows, or one whose row carries no positive id, counts as not
        // registered.
        if (!tbExiste.IsEmpty() && tbExiste.FieldByName(QStringLiteral("EMP_ID"))->AsLargeInt() > 0)
            return Resultado::JaCadastrado;
        QList<Escrita> escritas;
        // The list is declared outside the try so that the handler can still read it. The bare
        // `throw` passes on the original exception with its type, after the undo has run.
        try {
            gravarNova(servidor, d, escritas);
        } catch (...) {
            // A company nobody is linked to would be invisible and block a retry with its CNPJ.
            desfazer(servidor, escritas);
            throw;
        }
        return Resultado::Gravado;
    }

    TFDMemTable tbEmpresa;
    declararEmpresa(tbEmpresa);
    // On this path a field that is skipped keeps its stored value: a state or city of 0, an
    // invalid expiry date, an empty password or an empty certificate changes nothing. Saving other
    // data therefore does not require the certificate again, and none of these can be cleared this
    // way.
    Cadastro::atualizar(servidor, tbEmpresa, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"), d.id,
                        [&](TFDMemTable& t) {
                            definir(t, "EMP_RAZAO", d.razao);
                            definir(t, "EMP_CNPJ", d.cnpj);
                            definir(t, "EMP_CERTIFICADO", d.serie);
                            definir(t, "EMP_SITUACAO", d.situacao);
                            if (d.uf > 0)
                                definir(t, "EMP_FK_UF", d.uf);
                            if (d.cidade > 0)
                                definir(t, "EMP_FK_CIDADE", d.cidade);
                            definir(t, "EMP_CLIENTE_VESK", QStringLiteral("S"));
                            if (d.vencimento.isValid())
                                definir(t, "EMP_DATA_VENC_CERT", d.vencimento);
                            definir(t, "EMP_INSC_MUNICIPAL", d.inscricaoMunicipal);
                            definir(t, "EMP_FK_USUARIO", d.usuarioLogado);
                            if (!d.senhaCifrada.isEmpty())
                                definir(t, "EMP_SENHA_CERTIFICADO", d.senhaCifrada);
                            if (!d.pfx.isEmpty()) {
                                definirCertificado(t, d.pfx);
                                definir(t, "EMP_NOME_ARQUIVO", d.nomeArquivo.trimmed());
                            }
                        });
    return Resultado::Gravado;
}

} // namespace CadastroEmpresa
