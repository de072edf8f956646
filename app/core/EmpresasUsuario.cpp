/*
 * Lists the companies a user may open and turns a chosen one into a login record, a profile and
 * the texts to show. The list is filled and filtered first, its current row is copied into a plain
 * struct, and the activation takes that struct with the user's record and asks the server again
 * for link, version and configuration. List and activation apply the same end-date test against
 * the `agora` they are given. Nothing is kept between calls: results travel in arguments and
 * return values.
 */
#include "EmpresasUsuario.h"

#include "Exception.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "Versao.h"

const QString EmpresasUsuario::mensagemFalhaAtivacao =
    QStringLiteral("Não foi possível ativar a empresa.Por favor tente novamente. ");

namespace {

// Gives an empty text when the reply lacks the column, so callers can read optional columns
// without testing for them first.
QString texto(const TFDMemTable& t, const char* campo) {
    TField* f = t.FindField(QLatin1String(campo));
    return f ? f->AsString() : QString();
}

// An access right whose end date has passed no longer lets the user into the company.
bool acessoEncerrado(const TField* limite, const QDateTime& agora) {
    // A missing column, a null and an invalid date all mean access without an end. The comparison
    // is strict, so a limit equal to `agora` still lets the user in.
    return limite && !limite->IsNull() && limite->AsDateTime().isValid() && limite->AsDateTime() < agora;
}

// The entity lives only for this one read. The table is left on its first row because the callers
// read its fields straight after.
void ler(const TRestServerConfig& servidor, TFDMemTable& t, const QString& tabela, const QString& chave,
         const QString& sql) {
    TRestEntityTarvelin(servidor, tabela, chave).ler(t, sql);
    t.First();
}

} // namespace

void EmpresasUsuario::carregar(const TRestServerConfig& servidor, const TDadosBasico& dados,
                               TFDMemTable& tbEmpresas, QStringList& ids, const QDateTime& agora) {
    const QString colunas = QStringLiteral(
        "SELECT "
        "E.EMP_ID,E.EMP_RAZAO,E.EMP_CNPJ,M.MI_NOME,M.MI_CODIGO,U.UF_SIGLA,E.EMP_VERSAO,E.EMP_DATA_VENC_CERT");
    // Both joins are inner, so a company whose city or state has no row is absent from the list.
    const QString origem = QStringLiteral(" FROM dbo.EMPRESA E INNER JOIN dbo.MUNICIPIOS_IBGE M ON(M.MI_ID = "
                                          "E.EMP_FK_CIDADE) INNER JOIN dbo.UF U ON(U.UF_ID = M.MI_FK_UF)");
    QString sql;
    // Staff need no link to a company. For other users the query goes through their links and adds
    // the end date, and the presence of that column decides below whether rows are filtered.
    if (dados.funcionario())
        sql = colunas + origem + QStringLiteral(" WHERE E.EMP_SITUACAO = 'A' ORDER BY E.EMP_RAZAO");
    else
        sql = colunas + QStringLiteral(",UE.USUEMP_DATA_LIMITE") + origem +
              QStringLiteral(" INNER JOIN dbo.USUARIO_EMPRESA UE ON(UE.USUEMP_FK_EMPRESA = E.EMP_ID) WHERE "
                             "UE.USUEMP_FK_USUARIO = ") +
              SqlText::Id(SqlText::IdDeTexto(dados.UsuarioLogadoID)) +
              QStringLiteral(" AND E.EMP_SITUACAO = 'A' ORDER BY E.EMP_RAZAO");
    ler(servidor, tbEmpresas, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"), sql);

    if (TField* limite = tbEmpresas.FindField(QStringLiteral("USUEMP_DATA_LIMITE"))) {
        tbEmpresas.First();
        while (!tbEmpresas.Eof()) {
            // Relies on Delete leaving the cursor on the row that followed. Calling Next after a
            // Delete as well would pass over that row untested.
            if (acessoEncerrado(limite, agora))
                tbEmpresas.Delete();
            else
                tbEmpresas.Next();
        }
    }
    // Built after the filter, so the id at position i belongs to row i of the table. Clearing
    // first lets the caller hand in a list already used.
    ids.clear();
    for (tbEmpresas.First(); !tbEmpresas.Eof(); tbEmpresas.Next())
        ids << texto(tbEmpresas, "EMP_ID");
    tbEmpresas.First();
}

std::pair<QString, QString> EmpresasUsuario::avisoCertificado(const QDateTime& vencimento,
                                                              const QDateTime& agora) {
    // A company without a certificate date gets no labels at all, rather than an expired warning.
    if (!vencimento.isValid())
        return {};
    const QString data =
        QStringLiteral("Data validade: ") + vencimento.toString(QStringLiteral("dd/MM/yyyy"));
    // Must come before the 20-day test, which an expired date would also pass.
    if (vencimento < agora)
        return {QStringLiteral("Certificado digital vencido!"), data};
    // With `agora` at noon on 10 March the border is noon on 30 March: an expiry one minute
    // earlier warns, one exactly at noon does not.
    if (vencimento < agora.addDays(20))
        return {QStringLiteral("Certificado digital próximo da validade!"), data};
    return {};
}

// Copies the values out, so the result stays good when the table moves to another row or is filled
// again.
EmpresasUsuario::Empresa EmpresasUsuario::empresaAtual(const TFDMemTable& tbEmpresas) {
    Empresa e;
    e.id = texto(tbEmpresas, "EMP_ID");
    e.razao = texto(tbEmpresas, "EMP_RAZAO");
    e.cnpj = texto(tbEmpresas, "EMP_CNPJ");
    e.municipio = texto(tbEmpresas, "MI_NOME");
    e.codigoIBGE = texto(tbEmpresas, "MI_CODIGO");
    e.uf = texto(tbEmpresas, "UF_SIGLA");
    e.versao = texto(tbEmpresas, "EMP_VERSAO");
    // A null or missing date leaves the default QDateTime, which is invalid and makes
    // avisoCertificado return empty labels.
    if (TField* venc = tbEmpresas.FindField(QStringLiteral("EMP_DATA_VENC_CERT")); venc && !venc->IsNull())
        e.vencimentoCertificado = venc->AsDateTime();
    return e;
}

// Builds everything in a local result that reaches the caller only at the final return, so an
// exception at any step leaves the caller's record and profile in use.
EmpresasUsuario::Ativacao EmpresasUsuario::ativar(const TRestServerConfig& servidor,
                                                  const TDadosBasico& usuario, const Empresa& empresa,
                                                  const QDateTime& agora) {
    Ativacao a;
    TDadosBasico& dados = a.dados;
    try {
        // Nothing of the company active before may survive into this one.
        dados = usuario;
        // Has to stand between the copy and the assignments below: earlier it would be overwritten
        // by the copy, later it would wipe the new company.
        dados.limparEmpresa();
        // Converted once, so the record and each query of this activation use the same number.
        const qint64 idEmpresa = SqlText::IdDeTexto(empresa.id);
        dados.EmpresaAtivaID = QString::number(idEmpresa);
        dados.EmpresaAtivaRazao = empresa.razao;
        dados.EmpresaAtivaCNPJ = TQDUtils::MascaraCNPJ(empresa.cnpj, true);
        dados.EmpresaAtivaMunicipio = empresa.municipio;
        dados.EmpresaAtivaCodIBGE = empresa.codigoIBGE;
        dados.EmpresaAtivaUF = empresa.uf;

        TFDMemTable vinculo;
        ler(servidor, vinculo, QStringLiteral("USUARIO_EMPRESA"), QStringLiteral("USUEMP_ID"),
            QStringLiteral(
                "SELECT U.USUEMP_FK_PERFIL_USUARIO,U.USUEMP_DOC_DIGITAIS_ACESSO,U.USUEMP_DATA_LIMITE FROM "
                "USUARIO_EMPRESA U WHERE U.USUEMP_FK_EMPRESA = ") +
                SqlText::Id(idEmpresa) + QStringLiteral(" AND U.USUEMP_FK_USUARIO = ") +
                SqlText::Id(SqlText::IdDeTexto(dados.UsuarioLogadoID)));
        // An empty reply is not an error, since staff are offered companies they have no link to.
        if (!vinculo.IsEmpty()) {
            // Tested again although the list was filtered, because the end date may have passed
            // since the list was loaded.
            if (!dados.funcionario() &&
                acessoEncerrado(vinculo.FindField(QStringLiteral("USUEMP_DATA_LIMITE")), agora))
                throw Exception(QStringLiteral("O acesso do usuário a esta empresa terminou."));
            // Without a positive profile id neither the profile nor the file-access flag is taken
            // from the link.
            if (TField* p = vinculo.FindField(QStringLiteral("USUEMP_FK_PERFIL_USUARIO"));
                p && p->AsLargeInt() > 0) {
                dados.UsuarioPerfil = QString::number(p->AsLargeInt());
                dados.UsuarioLogadoVisuArquivos =
                    texto(vinculo, "USUEMP_DOC_DIGITAIS_ACESSO") == QLatin1String("T");
            }
        }

        // One arg call with five texts replaces all the markers in a single pass, so a company
        // name containing "%3" is shown as it is. Chained calls would substitute inside it.
        a.descricao = QStringLiteral("[ %1 ] %2\r%3  %4 - %5")
                          .arg(dados.EmpresaAtivaID, dados.EmpresaAtivaRazao, dados.EmpresaAtivaCNPJ,
                               dados.EmpresaAtivaMunicipio, dados.EmpresaAtivaUF);
        std::tie(a.avisoCertificado, a.dataCertificado) =
            avisoCertificado(empresa.vencimentoCertificado, agora);
        a.titulo = QStringLiteral("Empresa Ativa.");

        // The company's version stamp follows the program that last opened it.
        if (empresa.versao != versaoTarvelin && !dados.funcionario()) {
            // Has its own handler so that a failure here does not reach the outer one, which would
            // refuse the whole activation.
            try {
                TFDMemTable versao;
                TRestEntityTarvelin entidade(servidor, QStringLiteral("EMPRESA"), QStringLiteral("EMP_ID"));
                entidade.ler(
                    versao,
                    QStringLiteral("SELECT E.EMP_ID,E.EMP_VERSAO FROM dbo.EMPRESA E WHERE E.EMP_ID = ") +
                        SqlText::Id(idEmpresa));
                versao.First();
                // The version in `empresa` comes from the list and may be out of date, so the
                // value just read is compared again before anything is written.
                if (!versao.IsEmpty() && texto(versao, "EMP_VERSAO") != versaoTarvelin) {
                    versao.Edit();
                    versao.FieldByName(QStringLiteral("EMP_VERSAO"))->SetAsString(versaoTarvelin);
                    versao.Post();
                    entidade.atualizar(versao, SqlText::Id(idEmpresa));
                }
            } catch (const std::exception& e) {
                // The stamp is bookkeeping: the company opens all the same, but the user hears of it.
                a.avisoVersao =
                    QStringLiteral("Não foi possível registrar a versão do sistema na empresa. ") +
                    mensagemDe(e);
                servidor.log().registrar(NivelRegistro::Aviso, QStringLiteral("EmpresasUsuario.ativar"),
                                         a.avisoVersao);
            }
        }

        TFDMemTable config;
        ler(servidor, config, QStringLiteral("CONFIGURACAO"), QStringLiteral("CONFIG_FK_EMP"),
            QStringLiteral(
                "SELECT C.CONFIG_FK_EMP, C.CONFIG_USAR_CAPICOM, "
                "C.CONFIG_AMBIENTE_WEBSERVICE,C.CONFIG_USAR_CENTRO_CUSTO,C.CONFIG_TIPO_CENTRO_CUSTO,CONFIG_"
                "NAO_EXIBIR_ESTOQUE,CONFIG_PATH_GRAVAR_XML_ENT FROM dbo.CONFIGURACAO C WHERE C.CONFIG_FK_EMP "
                "= ") +
                SqlText::Id(idEmpresa));
        TField* fk = config.FindField(QStringLiteral("CONFIG_FK_EMP"));
        // Without a row carrying a real company id the configuration fields are not touched here.
        if (fk && !config.IsEmpty() && fk->AsLargeInt() >= 1) {
            dados.EmpresaAtivaAmbiente = texto(config, "CONFIG_AMBIENTE_WEBSERVICE");
            // Only "S" turns a flag on; an empty or missing column counts as off.
            dados.EmpresaAtivaUsaCapicom = texto(config, "CONFIG_USAR_CAPICOM") == QLatin1String("S");
            dados.EmpresaAtivaUsaCC = texto(config, "CONFIG_USAR_CENTRO_CUSTO") == QLatin1String("S");
            dados.EmpresaAtivaTipoCC = texto(config, "CONFIG_TIPO_CENTRO_CUSTO");
            dados.ConfigNaoExibirTelaEstoque =
                texto(config, "CONFIG_NAO_EXIBIR_ESTOQUE") == QLatin1String("S");
            dados.COnfigPathXMLFornecedor = texto(config, "CONFIG_PATH_GRAVAR_XML_ENT");
        }

        if (!dados.UsuarioPerfil.isEmpty()) {
            a.perfil = std::make_unique<TPerfilUsuario>(servidor, dados.EmpresaAtivaID, dados.UsuarioPerfil);
            if (dados.funcionario())
                a.perfil->SetFuncionarioVesk();
            // Tiles count from 0 and access rights from 1: tile 0 asks for right 1, and the last
            // tile, 10, for right 11.
            for (int i = 0; i < blocos; ++i)
                a.blocosHabilitados[static_cast<size_t>(i)] = a.perfil->acesso(i + 1);
        } else {
            // Without a profile there is nothing to ask: staff get every tile, other users none.
            a.blocosHabilitados.fill(dados.funcionario());
        }
    } catch (const std::exception&) {
        // Every cause, the ended access above included, reaches the caller as this one text.
        throw Exception(mensagemFalhaAtivacao);
    }
    return a;
}
