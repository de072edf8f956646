// The recipient's manifestations the consultation sends by itself, the download of a document by
// access key, and the filing of its XML file.

#include "ManifestacaoDownload.h"

#include "CopiaXmlFornecedor.h"
#include "Exception.h"
#include "FiscalDocumento.h"
#include "FiscalText.h"
#include "IdLote.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SafePath.h"
#include "SaveFile.h"
#include "SqlText.h"
#include "TabelasConsulta.h"
#include "pcnConversao.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <optional>

namespace {

bool contemInativo(const QString& mensagem) {
    return mensagem.toUpper().contains(QStringLiteral("INATIVO"));
}

QByteArray lerArquivo(const QString& arquivo) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(arquivo, f.errorString()));
    return f.readAll();
}

// Copies over an existing file of the same name. The copy reaches the disk with the next sync
// point, before the row that records the document.
void copiarSobrescrevendo(const QByteArray& conteudo, const QString& destino) {
    saveFileAtomically(destino, conteudo, Sincronia::Adiada);
}

} // namespace

ManifestacaoDownload::ManifestacaoDownload(ContextoConsulta& contexto, TDistribuicaoDFe& distribuicao,
                                           LinhasConsulta& linhas)
    : m_ctx(contexto)
    , m_distribuicao(distribuicao)
    , m_linhas(linhas) {
    TabelasConsulta::declararDirNFe(m_tableDirNFe);
    TabelasConsulta::declararDirCTe(m_tableDirCTe);
}

QString ManifestacaoDownload::arquivoCienciasEnviadas() const {
    return QDir(QDir(m_ctx.origem().pastaDados).filePath(m_ctx.cnpjEmpresa()))
        .filePath(QStringLiteral("ciencias-enviadas.txt"));
}

bool ManifestacaoDownload::cienciaEnviada(const QString& chave) const {
    QFile f(arquivoCienciasEnviadas());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.readAll().split('\n').contains(chave.toLatin1());
}

void ManifestacaoDownload::marcarCienciaEnviada(const QString& chave, bool enviada) {
    if (!enviada) {
        // The clearing waits for the next save of the marks, which a sync follows before anything
        // relies on them: a save of the file whose sync a power cut could overtake would take the
        // marks still wanted down with it.
        m_marcasALimpar.insert(chave);
        return;
    }
    m_marcasALimpar.remove(chave);
    gravarMarcas(chave);
}

void ManifestacaoDownload::gravarMarcas(const QString& nova) {
    const QString arquivo = arquivoCienciasEnviadas();
    QList<QByteArray> chaves;
    {
        QFile f(arquivo);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& linha : f.readAll().split('\n'))
                if (!linha.isEmpty())
                    chaves << linha;
    }
    const qsizetype antes = chaves.size();
    chaves.removeIf([&](const QByteArray& c) { return m_marcasALimpar.contains(QString::fromLatin1(c)); });
    m_marcasALimpar.clear();
    const QByteArray esta = nova.toLatin1();
    const bool nada = chaves.size() == antes && (nova.isEmpty() || chaves.contains(esta));
    if (nada)
        return;
    if (!nova.isEmpty() && !chaves.contains(esta))
        chaves << esta;
    try {
        if (chaves.isEmpty())
            QFile::remove(arquivo);
        else
            // On the disk with the sync point that follows: the one before the ciência goes
            // (enviarManifestacao), or the run's end.
            saveFileAtomically(arquivo, chaves.join('\n') + '\n', Sincronia::Adiada);
    } catch (const std::exception& e) {
        m_ctx.gravarLog(QStringLiteral("erro. não foi possível registrar a ciência enviada. ") +
                        mensagemDe(e));
    }
}

void ManifestacaoDownload::limparMarcasDeCiencia() {
    if (m_marcasALimpar.isEmpty())
        return;
    gravarMarcas(QString());
    try {
        sincronizar();
    } catch (const std::exception& e) {
        m_ctx.gravarLog(QStringLiteral("erro. não foi possível registrar a ciência enviada. ") +
                        mensagemDe(e));
    }
}

void ManifestacaoDownload::conferirArquivoDaCiencia(const nfe::TInfEvento& ev) {
    const QString digitos = fiscaldoc::digitosDoIdDeEvento(ev.ID, 52, 52);
    auto& arquivos = m_ctx.NFeCiencia().Configuracoes().Arquivos();
    if (!arquivos.Salvar || digitos.isEmpty())
        return;
    const QString arquivo = QDir(arquivos.GetPathEvento(ev.tpEvento, ev.CNPJ, ev.detEvento.IE, QDateTime()))
                                .filePath(digitos + QStringLiteral("-procEventoNFe.xml"));
    if (arquivoInteiro(arquivo))
        return;
    // The ciência was registered, but its processed event never reached the disk (a power cut
    // between its answer and the sync that follows). The duplicate's answer does not carry it; the
    // authority's answer about the note does, with the note's other events.
    const QRegularExpression doEvento(QStringLiteral("Id\\s*=\\s*[\"']ID%1[\"']").arg(digitos));
    try {
        TNFeConsulta& consulta = m_ctx.NFeCiencia().WebServices().Consulta;
        consulta.Clear();
        consulta.SetNFeChave(ev.chNFe);
        consulta.Executar();
        for (const auto& evento : consulta.procEventoNFe) {
            const bool registrado =
                std::any_of(evento->retEvento.begin(), evento->retEvento.end(),
                            [](const nfe::TRetInfEvento& r) { return r.cStat == 135 || r.cStat == 136; });
            if (!registrado || !evento->XML.contains(doEvento))
                continue;
            // Saved like the answer's own, to reach the disk with the next sync point, before the
            // note's row.
            m_ctx.NFeCiencia().Gravar(QFileInfo(arquivo).fileName(), evento->XML, QFileInfo(arquivo).path());
            m_ctx.gravarLog(QStringLiteral("arquivo do evento de ciência da operação gravado novamente: ") +
                            arquivo);
            return;
        }
    } catch (const std::exception& e) {
        m_ctx.gravarLog(QStringLiteral("erro. não foi possível obter o evento de ciência da operação. ") +
                        mensagemDe(e));
    }
    // Not to be had again: no empty or cut file stays in its place, and the log names it.
    QFile::remove(arquivo);
    m_ctx.gravarLog(
        QStringLiteral("arquivo do evento de ciência da operação perdido, não foi possível gravá-lo "
                       "novamente: ") +
        arquivo);
}

bool ManifestacaoDownload::enviarCienciaOperacao(const QString& chave, QString& codigo) {
    return enviarManifestacao(chave, codigo, true);
}

bool ManifestacaoDownload::enviarConfirmacaoOperacao(const QString& chave, QString& codigo) {
    return enviarManifestacao(chave, codigo, false);
}

bool ManifestacaoDownload::enviarManifestacao(const QString& chave, QString& codigo, bool ciencia) {
    if (!fiscaltext::hasAccessKeyForm(chave))
        return false;
    if (m_ctx.semToken() || m_linhas.NFeJaArmazenada(chave))
        return false;
    bool resultado = false;
    for (int tentativa = 1; tentativa <= 4; ++tentativa) {
        if (!m_ctx.configurarNFe(m_ctx.NFeCiencia()))
            continue;
        m_ctx.gravarLog(
            (ciencia
                 ? QStringLiteral("configurando dados para envio da ciência da operação. chave nf-e: ")
                 : QStringLiteral("configurando dados para envio da confirmação da operação. chave nf-e: ")) +
            chave);
        nfe::TInfEventoCollection& eventos = m_ctx.NFeCiencia().EventoNFe().Evento;
        eventos.Clear();
        nfe::TInfEvento& ev = eventos.Add().InfEvento;
        ev.tpAmb = m_ctx.NFeCiencia().Configuracoes().WebServices().Ambiente;
        ev.chNFe = chave;
        ev.CNPJ = m_ctx.cnpjEmpresa();
        ev.dhEvento = m_ctx.agora().addSecs(-60);
        ev.tpEvento = ciencia ? TpcnTpEvento::teManifDestCiencia : TpcnTpEvento::teManifDestConfirmacao;
        ev.SetcOrgao(91);
        // A ciência this company sent before, whose answer or row was lost to a failure or a crash,
        // comes back as a duplicate: it is the company's own ciência, registered. The mark is kept
        // on disk until the note's row is filed, so that a run after a crash knows it too.
        const bool enviadaAntes = ciencia && cienciaEnviada(chave);
        if (ciencia) {
            marcarCienciaEnviada(chave, true);
            // The mark must be on the disk before the ciência goes. The same sync puts there the
            // files saved since the last one (an earlier ciência's event, the batch's documents),
            // and the rows that waited for them go out: one sync of the whole file system, whose
            // data reaches the disk before any name, never a file's sync that would commit the
            // names of files whose bytes are still in memory.
            if (!m_distribuicao.sincronizarRegistros()) {
                if (!enviadaAntes)
                    marcarCienciaEnviada(chave, false);
                return false;
            }
        }
        m_ctx.gravarLog(QStringLiteral("enviando evento. ") + chave);
        TNFeEnvEvento& envio = m_ctx.NFeCiencia().WebServices().EnvEvento;
        bool termina = false;
        try {
            // Each lot its own number: the exchange copies are named by it.
            if (!m_ctx.NFeCiencia().EnviarEvento(novoIdLote(m_ctx.agora())))
                continue;
            m_ctx.gravarLog(
                (ciencia
                     ? QStringLiteral("evento ciência da operação enviado com sucesso! aguardando o retorno "
                                      "da receita. ")
                     : QStringLiteral("evento confirmação enviado com sucesso! aguardando o retorno da "
                                      "receita. ")) +
                chave);
            for (const nfe::TRetInfEvento& r : envio.EventoRetorno().retEvento) {
                const int c = r.cStat;
                const QString cs = QString::number(c);
                if (c == 128 || c == 135 || c == 136) {
                    m_ctx.gravarLog(ciencia
                                        ? QStringLiteral("retorno: ciência confirmada. [cstat ") + cs +
                                              QStringLiteral(" ]")
                                        : QStringLiteral("retorno: confirmação da operação ok . [cstat ") +
                                              cs + QStringLiteral(" ]"));
                    codigo = ciencia ? QStringLiteral("C") : QStringLiteral("O");
                    resultado = true;
                    termina = true;
                } else if (c == 573 || c == 655) {
                    m_ctx.gravarLog(QStringLiteral("retorno: duplicidade evento. [cstat ") + cs +
                                    QStringLiteral(" ]"));
                    codigo = QStringLiteral("D");
                    if (c == 573 && enviadaAntes) {
                        m_ctx.gravarLog(QStringLiteral("ciência da operação já enviada por esta consulta. ") +
                                        chave);
                        codigo = QStringLiteral("C");
                        conferirArquivoDaCiencia(ev);
                    }
                    resultado = true;
                    termina = true;
                } else if (ciencia && c == 575) {
                    m_ctx.gravarLog(
                        QStringLiteral("o autor do evento, não é o mesmo do destinatário da NF-e. Excluindo "
                                       "registro."));
                    codigo = QStringLiteral("E");
                    resultado = true;
                    termina = true;
                } else if (ciencia && c == 596) {
                    m_ctx.gravarLog(
                        QStringLiteral("evento de ciência da operação, enviado fora do prazo. Para fazer "
                                       "download da NF-e, será necessário enviar evento de confirmação da "
                                       "operação!"));
                    codigo = QStringLiteral("R");
                    resultado = true;
                    termina = true;
                } else if (c == 656) {
                    // The authority blocks the company for consuming too much: asking again now
                    // would only extend the block.
                    resultado = false;
                    termina = true;
                } else if (c >= 489 && c <= 658 && (ciencia || c != 575)) {
                    m_ctx.gravarLog(
                        ciencia
                            ? QStringLiteral("falha na tentativa,de enviar o envento ciência da operação!")
                            : QStringLiteral("falha na tentativa,de enviar o envento de confirmação!"));
                    m_ctx.gravarLog(QStringLiteral("retorno [cstat ") + cs + QStringLiteral(" ]") +
                                    r.xMotivo);
                    m_ctx.gravarLog(QString());
                    codigo = QStringLiteral("S");
                    resultado = false;
                    termina = true;
                }
            }
        } catch (const std::exception& e) {
            resultado = false;
            if (m_ctx.tokenRemovido(m_ctx.NFeCiencia()))
                break;
            m_ctx.gravarLog(QStringLiteral("erro ao enviando evento. ") + chave + QStringLiteral(" - ") +
                            mensagemDe(e));
            if (envio.cStat == 656)
                break;
            // A failure on the way is given time to clear before the next attempt.
            if (tentativa < 4 && pausaReenvioMs > 0)
                QThread::msleep(static_cast<unsigned long>(pausaReenvioMs));
        }
        if (termina)
            break;
    }
    return resultado;
}

void ManifestacaoDownload::logarFalhaDoDownload(const std::exception& e, const QString& chave,
                                                int tentativa) {
    const QString msg = mensagemDe(e);
    if (contemInativo(msg)) {
        m_ctx.gravarLog(QStringLiteral(" "));
        m_ctx.gravarLog(QStringLiteral("SEFAZ FORA DE OPERAÇÃO. TENTE NOVAMENTE MAIS TARDE."));
        m_ctx.gravarLog(QStringLiteral(" "));
    } else {
        m_ctx.gravarLog(QStringLiteral("erro. não foi possível fazer download do arquivo xml nf-e. ") + msg);
    }
    m_ctx.gravarLog(QStringLiteral("Chave: ") + chave);
    m_ctx.gravarLog(QStringLiteral("tentativa download: ") + QString::number(tentativa));
}

int ManifestacaoDownload::QtdeDownloadChave() const {
    const QDateTime limite = m_ctx.agora().addSecs(-60 * 60);
    int n = 0;
    for (const QDateTime& d : m_downloadsChave.value(m_ctx.dados().EmpresaAtivaID))
        if (d > limite)
            ++n;
    return n;
}

bool ManifestacaoDownload::downloadXMLPorChave(QByteArray& stream, const QString& chave,
                                               const QString& emitente) {
    if (!fiscaltext::hasAccessKeyForm(chave))
        return false;
    if (m_ctx.semToken()) {
        // Nothing asked: no answer of an earlier request may speak for this key.
        m_ctx.NFeDownload().WebServices().DistribuicaoDFe.Clear();
        return false;
    }
    if (!m_ctx.configurarNFe(m_ctx.NFeDownload()))
        return false;
    m_ctx.gravarLog(QStringLiteral("configurando dados para download da nf-e: ") + chave);
    const QString arquivo = QDir(m_ctx.NFeDownload().Configuracoes().Arquivos().DownloadDFe.PathDownload)
                                .filePath(chave + QStringLiteral("-nfe.xml"));
    int tentativa = 1;
    m_ctx.gravarLog(
        QStringLiteral("configurando dados para download do arquivo xml pelo chave NF-e. chave nf-e. ") +
        chave);
    m_ctx.gravarLog(QString());
    try {
        while (tentativa <= 3) {
            m_ctx.gravarLog(QStringLiteral("iniciando tentantiva de download junto a receita federal."));
            // The authority allows a company so many requests by key in any hour, whichever run
            // makes them.
            if (QtdeDownloadChave() >= limiteDownloadChave) {
                m_ctx.gravarLog(QStringLiteral(
                    "Total 20 notas já baixadas dentro de uma hora. Consultar novamente após uma hora!"));
                return false;
            }
            QList<QDateTime>& momentos = m_downloadsChave[m_ctx.dados().EmpresaAtivaID];
            const QDateTime agora = m_ctx.agora();
            momentos.erase(std::remove_if(momentos.begin(), momentos.end(),
                                          [&](const QDateTime& d) { return d <= agora.addSecs(-60 * 60); }),
                           momentos.end());
            momentos.append(agora);
            if (!m_ctx.NFeDownload().DistribuicaoDFePorChaveNFe(SiglaParaCUF(m_ctx.dados().EmpresaAtivaUF),
                                                                m_ctx.cnpjEmpresa(), chave)) {
                ++tentativa;
                continue;
            }
            m_ctx.gravarLog(QStringLiteral("VERIFICANDO LIBERAÇÃO DO DOWNLOAD. "));
            if (const auto inteiro = lerArquivoInteiro(arquivo)) {
                m_ctx.gravarLog(QStringLiteral("download liberado..."));
                arquivaXMLNFe(arquivo, chave, emitente);
                stream = *inteiro;
                return true;
            }
            m_ctx.gravarLog(QString());
            m_ctx.gravarLog(QStringLiteral("download não liberado. iniciando uma nova tentativa."));
            ++tentativa;
        }
    } catch (const std::exception& e) {
        ++tentativa;
        if (!m_ctx.tokenRemovido(m_ctx.NFeDownload()))
            logarFalhaDoDownload(e, chave, tentativa);
    }
    return false;
}

bool ManifestacaoDownload::obtemXMLNFe(QByteArray* stream, const QString& chave, const QString& emitente) {
    if (!stream || !fiscaltext::hasAccessKeyForm(chave))
        return false;
    m_ctx.gravarLog(QStringLiteral("configurando dados para download do arquivo xml. chave nf-e. ") + chave);
    const QString arquivo = QDir(m_ctx.NFeConsulta().Configuracoes().Arquivos().DownloadDFe.PathDownload)
                                .filePath(chave + QStringLiteral("-nfe.xml"));
    int turno = 1;
    try {
        while (turno <= 3) {
            m_ctx.gravarLog(QStringLiteral("VERIFICANDO, LIBERAÇÃO DO DOWNLOAD PELA RECEITA FEDERAL."));
            if (turno == 2) {
                if (downloadXMLPorChave(*stream, chave, emitente))
                    return true;
                m_ctx.gravarLog(QStringLiteral("download não liberado. aguardar nova consultar."));
                turno = 3;
                continue;
            }
            // A file a power cut left empty or cut short is no file: it is asked for again.
            if (const auto inteiro = lerArquivoInteiro(arquivo)) {
                m_ctx.gravarLog(QStringLiteral("download realizado com sucesso."));
                arquivaXMLNFe(arquivo, chave, emitente);
                *stream = *inteiro;
                return true;
            }
            ++turno;
            m_ctx.gravarLog(QStringLiteral("download não liberado, iniciando nova tentativa: ") +
                            QString::number(turno));
        }
    } catch (const std::exception& e) {
        ++turno;
        logarFalhaDoDownload(e, chave, turno);
    }
    return false;
}

bool ManifestacaoDownload::obtemXMLCTe(QByteArray* stream, const QString& chave, const QString& emitente) {
    if (!stream || !fiscaltext::hasAccessKeyForm(chave))
        return false;
    if (!m_ctx.configurarCTe(m_ctx.CTeDownload()))
        return false;
    m_ctx.gravarLog(QStringLiteral("configurando dados para download do arquivo xml. chave ct-e. ") + chave);
    const QString arquivo = QDir(m_ctx.CTeDownload().Configuracoes().Arquivos().DownloadDFe.PathDownload)
                                .filePath(chave + QStringLiteral("-cte.xml"));
    int turno = 1;
    try {
        while (turno <= 3) {
            m_ctx.gravarLog(QStringLiteral("COMUNICANDO COM A SEFAZ - AGUARDANDO RETORNO DA SEFAZ"));
            if (const auto inteiro = lerArquivoInteiro(arquivo)) {
                m_ctx.gravarLog(QStringLiteral("tentativa download = ") + QString::number(turno));
                arquivaXMLCTe(arquivo, chave, emitente);
                *stream = *inteiro;
                return true;
            }
            ++turno;
        }
    } catch (const std::exception& e) {
        m_ctx.gravarLog(QStringLiteral("erro. não foi possível fazer download do arquivo xml ct-e. ") +
                        mensagemDe(e));
        m_ctx.gravarLog(QStringLiteral("Chave: ") + chave);
        m_ctx.gravarLog(QStringLiteral("tentativa download: ") + QString::number(turno));
    }
    return false;
}

// The company's extra folders of one kind's copies.
struct ManifestacaoDownload::PastasExtras {
    QString tabela, chave, colunaPasta;
    // The read of the company's folders, up to the company id.
    QString sql;
    TFDMemTable& lidas;
    QString erroLeitura;
    // CT-e copies go to a folder per month of issue, keep the file's own name and never replace an
    // earlier copy; NF-e copies are named by the key and replace an earlier one.
    bool porMes;
};

void ManifestacaoDownload::arquivaXMLNFe(const QString& arquivo, const QString& chave,
                                         const QString& emitente) {
    arquivarXML(
        arquivo, chave, emitente,
        {QStringLiteral("CONFIGURACAO_DIR_NFE"), QStringLiteral("CFDIRNFE_ID"),
         QStringLiteral("CFDIRNFE_DIR"),
         QStringLiteral("SELECT * FROM dbo.CONFIGURACAO_DIR_NFE WHERE CFDIRNFE_FK_EMP = "), m_tableDirNFe,
         QStringLiteral("erro. Ocorreu um erro ao localizar diretorio de copia do xml nfe. "), false});
}

void ManifestacaoDownload::arquivaXMLCTe(const QString& arquivo, const QString& chave,
                                         const QString& emitente) {
    arquivarXML(arquivo, chave, emitente,
                {QStringLiteral("CONFIGURACAO_DIR_CTE"), QStringLiteral("CFDIRCTE_ID"),
                 QStringLiteral("CFDIRCTE_DIR"),
                 QStringLiteral("SELECT * FROM dbo.CONFIGURACAO_DIR_CTE WHERE CFDIRCTE_FK_EMP =  "),
                 m_tableDirCTe,
                 QStringLiteral("erro. Ocorreu um erro ao localizar diretorio de copia do xml cte. "), true});
}

void ManifestacaoDownload::arquivarXML(const QString& arquivo, const QString& chave, const QString& emitente,
                                       const PastasExtras& extras) {
    const QString nomeArquivo = QFileInfo(arquivo).fileName();
    const auto logarFalhaDaCopia = [&](const std::exception& e) {
        m_ctx.gravarLog(QStringLiteral("*** ERRO *** - Ocorreu Erro ao gravar cópia do arquivo [") +
                        nomeArquivo + QStringLiteral("]\n") + mensagemDe(e));
    };
    // The copies are the file's bytes as read once.
    std::optional<QByteArray> conteudo;
    const auto lido = [&]() -> const QByteArray& {
        if (!conteudo)
            conteudo = lerArquivo(arquivo);
        return *conteudo;
    };
    const QString pastaFornecedor = m_ctx.dados().COnfigPathXMLFornecedor;
    if (!pastaFornecedor.isEmpty() && !emitente.isEmpty()) {
        try {
            const QString destino = CopiaXmlFornecedor::arquivoDaNota(pastaFornecedor, chave, emitente);
            if (!destino.isEmpty()) {
                QDir().mkpath(QFileInfo(destino).absolutePath());
                if (QFileInfo::exists(arquivo))
                    copiarSobrescrevendo(lido(), destino);
            }
        } catch (const std::exception& e) {
            logarFalhaDaCopia(e);
        }
    }
    TFDMemTable& t = extras.lidas;
    try {
        TRestEntityTarvelin entidade(m_ctx.servidor(), extras.tabela, extras.chave);
        entidade.ler(t, extras.sql + SqlText::Id(SqlText::IdDeTexto(m_ctx.dados().EmpresaAtivaID)));
        t.First();
        if (t.IsEmpty() || t.FieldByName(extras.chave)->AsLargeInt() <= 0)
            return;
        for (; !t.Eof(); t.Next()) {
            try {
                const QString dir = t.FieldByName(extras.colunaPasta)->AsString();
                const QString pasta = extras.porMes
                                          ? QDir(dir).filePath(QStringLiteral("20") + nomeArquivo.mid(2, 2) +
                                                               u'_' + nomeArquivo.mid(4, 2))
                                          : dir;
                if (!QDir().mkpath(pasta))
                    throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(pasta));
                if (extras.porMes) {
                    const QString destino = QDir(pasta).filePath(nomeArquivo);
                    // An earlier copy is kept, unless a power cut left it empty or cut short.
                    if (arquivoInteiro(destino))
                        throw Exception(QStringLiteral("O arquivo %1 já existe.").arg(destino));
                    copiarSobrescrevendo(lido(), destino);
                } else if (QFileInfo::exists(arquivo)) {
                    copiarSobrescrevendo(lido(), QDir(pasta).filePath(chave + QStringLiteral("-nfe.xml")));
                }
                m_ctx.gravarLog(QStringLiteral("Copia de Arquivo realizada [") + nomeArquivo + u']');
            } catch (const std::exception& e) {
                logarFalhaDaCopia(e);
            }
        }
    } catch (const std::exception& e) {
        m_ctx.gravarLog(extras.erroLeitura + mensagemDe(e));
    }
}
