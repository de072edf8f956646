// The NFS-e pass of the consultation: the company's own service notes, from its municipality's
// provider, kept as files and filed in SERVICOS.

#include "ConsultaNFSe.h"

#include "ConfiguracaoComponentes.h"
#include "Exception.h"
#include "FiscalNFSeXNotasFiscais.h"
#include "PaginacaoNFSe.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SaveFile.h"
#include "SqlText.h"
#include "TabelasConsulta.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

using namespace ConfiguracaoComponentes;

namespace {

const QString kSemConfiguracao =
    QStringLiteral("Antes de iniciar a consulta, é necessário informar algumas informações sobre a empresa.");
const QString kNaoHomologado = QStringLiteral("provedor nfs-e não homologado.");
const QString kErroConsulta = QStringLiteral("erro. ocorreu um erro ao consultar notas fiscais prestadas.");

QString texto(const TFDMemTable& t, const char* coluna) {
    if (t.IsEmpty())
        return QString();
    const TField* campo = t.FindField(QString::fromLatin1(coluna));
    return campo ? campo->AsString() : QString();
}

QString semMascara(const QString& texto) {
    return TQDUtils::RemoveCaracter(texto, {QChar(u'.'), QChar(u'/'), QChar(u'*'), QChar(u'-')});
}

// The page the services-rendered answer says comes next; 0 when none.
int proximaPagina(const QString& resposta) {
    static const QRegularExpression re(QStringLiteral("<(?:[\\w.-]+:)?ProximaPagina>\\s*(\\d{1,9})\\s*<"));
    const QRegularExpressionMatch m = re.match(resposta);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

TConsultaNFSe::TConsultaNFSe() {
    TabelasConsulta::declararServico(tableServico);
}

bool TConsultaNFSe::provedorAceito(const QString& provedor) {
    static const char* const aceitos[] = {"BETHA",
                                          "BETHAV2",
                                          "BHISS",
                                          "GINFES",
                                          "ISSCURITIBA",
                                          "ISSDSF",
                                          "ISSFORTALEZA",
                                          "FINTELISS_ITATIBA",
                                          "FINTELISS",
                                          "FINTELISS_PONTAGROSSA",
                                          "SIGISS",
                                          "RJ",
                                          "SP"};
    const QString nome = provedor.toUpper();
    for (const char* aceito : aceitos)
        if (nome == QLatin1String(aceito))
            return true;
    return false;
}

bool TConsultaNFSe::configurarNFSe(ContextoConsulta& ctx) {
    const TDadosBasico& dados = ctx.dados();
    const Origem& origem = ctx.origem();
    nfse::TConfiguracoesNFSe& c = NFSeConsultaNew.Configuracoes();
    try {
        if (texto(ctx.configEmpresa(), "EMP_CERTIFICADO").isEmpty() && !ctx.getConfigEmpresa()) {
            ctx.gravarLog(kSemConfiguracao);
            return false;
        }
        const QString empresa = pastaEmpresa(origem, dados.EmpresaAtivaCNPJ);
        const QString pastaNFSe = QDir(empresa).filePath(QStringLiteral("NFSe"));
        const QString salvar = QDir(pastaNFSe).filePath(QStringLiteral("Salvar"));
        const QString xml = QDir(pastaNFSe).filePath(QStringLiteral("XML"));
        // Where the NF-e schemas are looked for (the data folder, then the program's).
        QString schemas = ConfiguracaoComponentes::pastaSchemas(origem, QStringLiteral("NFSe"));
        schemas = (schemas.isEmpty() ? QDir(origem.pastaPrograma).filePath(QStringLiteral("Schemas/NFSe"))
                                     : QDir::cleanPath(schemas)) +
                  QLatin1Char('/');

        bool ok = false;
        const int municipio = dados.EmpresaAtivaCodIBGE.trimmed().toInt(&ok);
        try {
            // The municipality table beside the data (FiscalNFSeXServicos.ini), else the built-in one.
            c.Arquivos().SetPastaDados(origem.pastaDados);
            if (!origem.pastaDados.isEmpty())
                c.Arquivos().SetIniServicos(
                    QDir(origem.pastaDados).filePath(QStringLiteral("FiscalNFSeXServicos.ini")));
            NFSeConsultaNew.LerCidades();
            c.WebServices().SetUF(dados.EmpresaAtivaUF);
            if (!ok || municipio <= 0)
                throw Exception(kNaoHomologado);
            c.Geral().SetCodigoMunicipio(municipio);
        } catch (const std::exception& e) {
            // The component's reason (a municipality missing from the table, a table that does not
            // read) goes before the line the user knows; the refusal above is that line itself.
            if (mensagemDe(e) != kNaoHomologado)
                ctx.gravarLog(mensagemDe(e));
            ctx.gravarLog(kNaoHomologado);
            return false;
        }
        if (!provedorAceito(c.Geral().xProvedor())) {
            ctx.gravarLog(kNaoHomologado);
            return false;
        }
        const QString inscricao = texto(ctx.configEmpresa(), "EMP_INSC_MUNICIPAL");
        if (inscricao.trimmed().isEmpty()) {
            ctx.gravarLog(
                QStringLiteral("inscrição municipal não informada. opção de consulta nfs-e cancelada."));
            return false;
        }
        for (const QString& pasta : {pastaNFSe, salvar, xml})
            if (!QDir().mkpath(pasta))
                throw Exception(QStringLiteral("Erro. Não foi possível criar a pasta %1.")
                                    .arg(QDir::toNativeSeparators(pasta)));
        c.WebServices().Ambiente = TpcnTipoAmbiente::taProducao;
        c.Arquivos().SetPathSalvar(QDir::cleanPath(salvar) + QLatin1Char('/'));
        c.Arquivos().PathNFSe = QDir::cleanPath(xml) + QLatin1Char('/');
        c.Arquivos().SetPathSchemas(schemas);
        c.Geral().ExibirErroSchema = true;
        c.WebServices().SetTimeOut(90000);
        c.WebServices().SetTentativas(10);
        c.WebServices().SetIntervaloTentativas(2000);
        c.WebServices().Salvar = true;
        c.WebServices().SetSSLType(TSSLType::LT_all);
        c.Geral().Emitente.CNPJ = semMascara(dados.EmpresaAtivaCNPJ);
        c.Geral().Emitente.InscMun = semMascara(inscricao);
        c.Geral().Emitente.RazSocial = dados.EmpresaAtivaRazao;
        ctx.gravarLog(c.Geral().xProvedor());
        ctx.configurarCertificado(c);
        // Written once more after the certificate, as the set-up always has.
        c.WebServices().SetUF(dados.EmpresaAtivaUF);
        c.Geral().SetCodigoMunicipio(municipio);
        return true;
    } catch (const std::exception& e) {
        ctx.gravarLog(mensagemDe(e));
        return false;
    }
}

TConsultaNFSe::Periodo TConsultaNFSe::periodoDe(const QDate& hoje) {
    const QDate anterior = hoje.addMonths(-1);
    return {QDate(anterior.year(), anterior.month(), 1), hoje};
}

QString TConsultaNFSe::Periodo::textoInicio() const {
    return inicio.toString(QStringLiteral("dd/MM/yyyy"));
}

QString TConsultaNFSe::Periodo::textoFim() const {
    return fim.toString(QStringLiteral("d/MM/yyyy"));
}

void TConsultaNFSe::consultaNFSe(ContextoConsulta& ctx) {
    const Periodo periodo = periodoDe(ctx.agora().date());
    try {
        ctx.gravarLog(QStringLiteral("periodo de consulta nfs-e: de ") + periodo.textoInicio() +
                      QStringLiteral(" até ") + periodo.textoFim());
        NFSeConsultaNew.NotasFiscais().Clear();
        ctx.gravarLog(QStringLiteral("aguarde... consultando notas..."));
    } catch (const std::exception& e) {
        ctx.gravarLog(kErroConsulta);
        ctx.gravarLog(mensagemDe(e));
    }
    try {
        // fintelISS answers page after page, and each answer replaces the notes of the one before:
        // a page's notes are filed before the next page is asked. A note an earlier page brought is
        // filed once; a page that brings none new, or the limit of pages, ends the query.
        QSet<QString> recebidas;
        int pagina = 1;
        for (int paginas = 1;; ++paginas) {
            const int proxima = consultar(periodo, pagina);
            // What the provider refused or warned about reaches the log, whether or not notes came.
            logarErros(ctx);
            nfse::TNotasFiscais& notas = NFSeConsultaNew.NotasFiscais();
            if (paginas == 1 && notas.Count() == 0) {
                ctx.gravarLog(QStringLiteral("Não há notas de serviços prestadas!"));
                return;
            }
            QSet<QString> novas;
            for (int i = 0; i < notas.Count(); ++i) {
                nfse::TNotaFiscal& nota = notas.Items(i);
                // The note's own name: number and series run together could be another note's.
                const QString id = NFSeConsultaNew.NomeArquivoNFSe(nota.NFSe());
                if (recebidas.contains(id))
                    continue;
                novas.insert(id);
                ctx.gravarLog(QStringLiteral("NOTA FISCAL SERVIÇO PRESTADO: ") + nota.NFSe().Numero);
                if (ctx.interrompida()) {
                    ctx.gravarLog(QStringLiteral("Processo interrompido pelo usuário: ") +
                                  ctx.dados().UsuarioLogadoNome);
                    return;
                }
                try {
                    arquivarNota(ctx, nota);
                } catch (const std::exception& e) {
                    ctx.gravarLog(QStringLiteral("erro ao gravar serviço. ") + mensagemDe(e));
                }
            }
            recebidas.unite(novas);
            if (proxima <= pagina)
                return;
            if (novas.isEmpty()) {
                ctx.gravarLog(nfse::PaginacaoSemNotasNovas(pagina, proxima));
                return;
            }
            if (paginas >= nfse::kMaxPaginasPorConsulta) {
                ctx.gravarLog(nfse::PaginacaoNoLimite(proxima));
                return;
            }
            pagina = proxima;
        }
    } catch (const std::exception& e) {
        ctx.gravarLog(kErroConsulta);
        ctx.gravarLog(mensagemDe(e));
    }
}

int TConsultaNFSe::consultar(const Periodo& periodo, int pagina) {
    const QDateTime inicio(periodo.inicio, QTime(0, 0));
    const QDateTime fim(periodo.fim, QTime(0, 0));
    if (NFSeConsultaNew.Configuracoes().Geral().xProvedor().toUpper() != QLatin1String("FINTELISS")) {
        NFSeConsultaNew.ConsultarNFSePorPeriodo(inicio, fim, pagina, QString(), nfse::TtpPeriodo::tpEmissao);
        return 0;
    }
    // The services rendered in the period, one page; the answer says which page comes next.
    NFSeConsultaNew.ConsultarNFSeServicoPrestadoPorPeriodo(inicio, fim, pagina, nfse::TtpPeriodo::tpEmissao);
    const nfse::TNFSeConsultaNFSeResponse& r = NFSeConsultaNew.WebService().ConsultaNFSe;
    return r.Erros().Count() == 0 ? proximaPagina(r.ArquivoRetorno) : 0;
}

void TConsultaNFSe::logarErros(ContextoConsulta& ctx) {
    const nfse::TNFSeConsultaNFSeResponse& r = NFSeConsultaNew.WebService().ConsultaNFSe;
    auto logar = [&ctx](const QString& tipo, const nfse::TNFSeEventoCollection& itens) {
        for (int i = 0; i < itens.Count(); ++i)
            ctx.gravarLog(tipo +
                          (itens[i].Codigo.isEmpty() ? QString() : itens[i].Codigo + QStringLiteral(" - ")) +
                          itens[i].Descricao);
    };
    logar(QStringLiteral("erro nfs-e: "), r.Erros());
    logar(QStringLiteral("alerta nfs-e: "), r.Alertas());
}

void TConsultaNFSe::arquivarNota(ContextoConsulta& ctx, nfse::TNotaFiscal& nota) {
    const nfse::TNFSe& n = nota.NFSe();
    const TDadosBasico& dados = ctx.dados();
    // Some layouts (ISSDSF) name the issuer only by its municipal registration: the query asked
    // for the company's own notes, so only a CNPJ that differs marks another issuer's note.
    switch (nfse::RecusaDaNota(n, semMascara(dados.EmpresaAtivaCNPJ))) {
    case nfse::TRecusaNota::Nenhuma:
        break;
    case nfse::TRecusaNota::SemNumero:
    case nfse::TRecusaNota::OutroEmitente:
        return;
    case nfse::TRecusaNota::NumeroInvalido:
        ctx.gravarLog(QStringLiteral("número de nfs-e inválido, nota ignorada: ") + n.Numero);
        return;
    case nfse::TRecusaNota::SerieInvalida:
        ctx.gravarLog(QStringLiteral("série de nfs-e inválida, nota ignorada: ") + n.Numero +
                      QStringLiteral(" série ") + n.SeriePrestacao);
        return;
    }

    // The number and series are plain, so the name is the note's own; the provider writes
    // "-nfse.xml", and a file an older version named is found as well. What is filed is this
    // note's XML as the answer gave it, never a file some other note of the answer may have left.
    const QString arquivo =
        nfse::ArquivoDaNotaNFSe(&NFSeConsultaNew, NFSeConsultaNew.Configuracoes().Arquivos().PathNFSe, n,
                                QStringLiteral("-NFSe.xml"));
    const QByteArray recebido = nota.ConteudoArquivo();
    // A file a power cut left empty or cut short is written again, like a missing one.
    if (!arquivoInteiro(arquivo)) {
        ctx.gravarLog(QStringLiteral("salvando arquivo xml nfs-e. ") + n.Numero);
        saveFileAtomically(arquivo, recebido, Sincronia::Adiada);
    }

    const TRestServerConfig& servidor = ctx.servidor();
    const qint64 empresa = SqlText::IdDeTexto(dados.EmpresaAtivaID);
    TRestEntityTarvelin entidade(servidor, QStringLiteral("SERVICOS"), QStringLiteral("SERV_ID"));
    entidade.ler(tableServico, QStringLiteral("SELECT * FROM dbo.SERVICOS WHERE SERV_FK_EMPRESA = ") +
                                   SqlText::Id(empresa) + QStringLiteral(" AND SERV_NUMERO = ") +
                                   SqlText::QuotedStr(n.Numero));
    tableServico.First();
    const qint64 id =
        tableServico.IsEmpty() ? 0 : tableServico.FieldByName(QStringLiteral("SERV_ID"))->AsLargeInt();
    if (id != 0) {
        // A cancelled note stays cancelled; only a normal one learns of its cancellation.
        if (texto(tableServico, "SERV_SITUACAO") != QLatin1String("A") ||
            n.SituacaoNfse != nfse::TStatusNFSe::snCancelado)
            return;
        ctx.gravarLog(QStringLiteral("atualizando situação nfs-e. cancelada. ") + n.Numero);
        // The file held the note as it was; the cancelled note replaces it.
        saveFileAtomically(arquivo, recebido, Sincronia::Adiada);
        tableServico.Edit();
        tableServico.FieldByName(QStringLiteral("SERV_SITUACAO"))->SetAsString(QStringLiteral("C"));
        tableServico.FieldByName(QStringLiteral("SERV_INTEGRADO"))->SetAsString(QStringLiteral("N"));
        tableServico.FieldByName(QStringLiteral("SERV_XML"))->SetAsBytes(recebido);
        tableServico.Post();
        ctx.gravarLog(QStringLiteral("gravando nota fiscal serviço. ") + n.Numero);
        // The file, its name and the query's copies reach the disk (one sync of the file system,
        // data before names) before the row that records the note.
        sincronizar();
        entidade.atualizar(tableServico, SqlText::Id(id));
        return;
    }

    ctx.gravarLog(QStringLiteral("incluindo dados da nfs-e. ") + n.Numero);
    const int novo = entidade.getID(QStringLiteral("GERA_ID_SERVICOS"));
    if (novo <= 0)
        throw EErroGravacao(QStringLiteral("Não foi possível obter um novo código em GERA_ID_SERVICOS."));
    auto campo = [this](const char* nome) { return tableServico.FieldByName(QString::fromLatin1(nome)); };
    tableServico.Append();
    campo("SERV_ID")->SetAsInteger(novo);
    campo("SERV_FK_EMPRESA")->SetAsInteger(empresa);
    campo("SERV_TIPO")->SetAsString(QStringLiteral("P"));
    campo("SERV_NUMERO")->SetAsInteger(n.Numero.toLongLong());
    campo("SERV_CODIGO_VERIFICACAO")->SetAsString(n.CodigoVerificacao);
    campo("SERV_PROTOCOLO")->SetAsString(n.ChaveAcesso);
    campo("SERV_VALOR")->SetAsFloat(n.Servico.Valores.ValorLiquidoNfse);
    campo("SERV_NOME_DEST_EMIT")->SetAsString(n.Tomador.RazaoSocial);
    campo("SERV_CNPJ_DEST_EMIT")->SetAsString(n.Tomador.IdentificacaoTomador.CpfCnpj);
    campo("SERV_DESCRICAO")->SetAsString(n.Servico.Discriminacao.left(60));
    campo("SERV_COD_MUNICIPIO")->SetAsString(n.Servico.CodigoMunicipio);
    campo("SERV_COD_TRIBUTACAO_MUNICIPIO")->SetAsString(n.Servico.CodigoTributacaoMunicipio);
    campo("SERV_OUTRAS_INFORMACOES")->SetAsString(n.OutrasInformacoes);
    campo("SERV_SITUACAO")
        ->SetAsString(n.SituacaoNfse == nfse::TStatusNFSe::snNormal ? QStringLiteral("A")
                                                                    : QStringLiteral("C"));
    campo("SERV_INTEGRADO")->SetAsString(QStringLiteral("N"));
    campo("SERV_XML")->SetAsBytes(recebido);
    campo("SERV_DATA_DOCUMENTO")->SetAsDateTime(n.DataEmissao);
    tableServico.Post();
    ctx.gravarLog(QStringLiteral("gravando nota fiscal serviço. ") + n.Numero);
    // Likewise before the new row; with nothing saved there is nothing to sync.
    sincronizar();
    entidade.inserir(tableServico);
}
