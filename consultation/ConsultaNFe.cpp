// The NF-e distribution pass and the server rows it keeps.

#include "ConsultaDFe.h"

#include "EventoArquivado.h"
#include "Exception.h"
#include "FiscalText.h"
#include "LerNSU.h"
#include "QDUtils.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "pcnConversao.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QThread>

namespace {

const QString kTabelaProcessamento = QStringLiteral("NFE_PROCESSAMENTO");
const QString kChaveProcessamento = QStringLiteral("NFPROC_ID");

QString campo(const TFDMemTable& t, const char* nome) {
    return t.FieldByName(QString::fromLatin1(nome))->AsString();
}

int situacaoNFe(TSituacaoDFe s) {
    switch (s) {
    case TSituacaoDFe::snAutorizado:
        return 1;
    case TSituacaoDFe::snDenegado:
        return 2;
    case TSituacaoDFe::snCancelado:
        return 3;
    default:
        return 0;
    }
}

QString dataCurta(const QDateTime& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

QString horaDoSistema(const QTime& t) {
    return t.toString(QStringLiteral("HH:mm:ss"));
}

QString dataHoraDoSistema(const QDateTime& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

} // namespace

QString TConsultaDFe::cnpjEmpresa() const {
    return TQDUtils::RemoveCaracter(m_dados.EmpresaAtivaCNPJ, {u'.', u'/', u'-'});
}

QString TConsultaDFe::pastaTempEmpresa() const {
    return QDir(QDir(m_amb.pastaDados).filePath(cnpjEmpresa())).filePath(QStringLiteral("Temp"));
}

bool TConsultaDFe::existeNSUNFe(const QString& idEmpresa, const QString& nsu, const QString& chave) {
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("CONFIGURACAO_NSU"),
                                     QStringLiteral("CONFIG_NSU_ID"));
        entidade.ler(tableNSUNFe,
                     QStringLiteral("SELECT * FROM dbo.CONFIGURACAO_NSU WHERE CONFIG_NSU_NUMERO = ") +
                         SqlText::QuotedStr(nsu) + QStringLiteral(" AND CONFIG_NSU_FK_EMP = ") +
                         SqlText::Id(SqlText::IdDeTexto(idEmpresa)) +
                         QStringLiteral(" AND CONFIG_NSU_CHAVE = ") + SqlText::QuotedStr(chave));
        tableNSUNFe.First();
        return !tableNSUNFe.IsEmpty() &&
               tableNSUNFe.FieldByName(QStringLiteral("CONFIG_NSU_ID"))->AsLargeInt() > 0;
    } catch (const std::exception&) {
        gravarLog(QStringLiteral("ERRO AO OBTER NSU COM A CHAVE: ") + chave);
        return false;
    }
}

bool TConsultaDFe::gravaNSUNFe(const QString& chave, const QString& retorno, quint64 nsu) {
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("CONFIGURACAO_NSU"),
                                     QStringLiteral("CONFIG_NSU_ID"));
        entidade.ler(tableNSUNFe, QStringLiteral("SELECT C.* FROM dbo.CONFIGURACAO_NSU C WHERE 1=2"));
        const int id = entidade.getID(QStringLiteral("GERA_ID_CONFIG_NSU"));
        if (id <= 0)
            throw EErroGravacao(
                QStringLiteral("Não foi possível obter um novo código em GERA_ID_CONFIG_NSU."));
        tableNSUNFe.Append();
        tableNSUNFe.FieldByName(QStringLiteral("CONFIG_NSU_ID"))->SetAsInteger(id);
        tableNSUNFe.FieldByName(QStringLiteral("CONFIG_NSU_FK_EMP"))
            ->SetAsInteger(SqlText::IdDeTexto(m_dados.EmpresaAtivaID));
        tableNSUNFe.FieldByName(QStringLiteral("CONFIG_NSU_DATA_CONSULTA"))
            ->SetAsDateTime(m_amb.relogio->agora());
        tableNSUNFe.FieldByName(QStringLiteral("CONFIG_NSU_RETORNO"))->SetAsString(retorno);
        tableNSUNFe.FieldByName(QStringLiteral("CONFIG_NSU_CHAVE"))->SetAsString(chave);
        tableNSUNFe.FieldByName(QStringLiteral("CONFIG_NSU_NUMERO"))->SetAsFloat(static_cast<double>(nsu));
        tableNSUNFe.Post();
        entidade.inserir(tableNSUNFe);
        return true;
    } catch (const std::exception& e) {
        gravarLog(QStringLiteral("ERRO. NÃO FOI POSSIVEL GRAVAR NSU DA NFE. ") + mensagemDe(e));
        return false;
    }
}

bool TConsultaDFe::localizaProcessamentoNFe(const QString& chave) {
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, kTabelaProcessamento, kChaveProcessamento);
        const QString n = SqlText::QuotedStr(QStringLiteral("N"));
        entidade.ler(
            tableChecaNFProcessamento,
            QStringLiteral("SELECT N.NFPROC_CHAVE,N.NFPROC_ID,N.NFPROC_TIPO,NFPROC_REGISTRO_PROCESSADO,"
                           "NFPROC_SITUACAO_MANIFESTO FROM dbo.NFE_PROCESSAMENTO N WHERE "
                           "((N.NFPROC_REGISTRO_PROCESSADO = ") +
                n + QStringLiteral(") OR (N.NFPROC_REGISTRO_PROCESSADO = ") +
                SqlText::QuotedStr(QStringLiteral("P")) +
                QStringLiteral(") OR (N.NFPROC_REGISTRO_PROCESSADO = ") +
                SqlText::QuotedStr(QStringLiteral("F")) + QStringLiteral(")) AND N.NFPROC_TIPO = ") + n +
                QStringLiteral(" AND N.NFPROC_FK_EMPRESA = ") +
                SqlText::Id(SqlText::IdDeTexto(m_dados.EmpresaAtivaID)) +
                QStringLiteral(" AND N.NFPROC_CHAVE = ") + SqlText::QuotedStr(chave));
        tableChecaNFProcessamento.First();
        return !tableChecaNFProcessamento.IsEmpty() &&
               tableChecaNFProcessamento.FieldByName(kChaveProcessamento)->AsLargeInt() > 0;
    } catch (const std::exception& e) {
        gravarLog(QStringLiteral("ERRO. NÃO FOI POSSIVEL LOCALIZAR NOTA NO PROCESSAMENTO. ") + mensagemDe(e));
        return false;
    }
}

bool TConsultaDFe::existeNFeComXML(const QString& chave) {
    return notaComXML(chave, QStringLiteral("ERRO. Ocorreu um erro ao eliminar registro do processamento. "));
}

bool TConsultaDFe::NFeJaArmazenada(const QString& chave) {
    return notaComXML(chave, QStringLiteral("ERRO ao consultar nf-e. "));
}

bool TConsultaDFe::notaComXML(const QString& chave, const QString& linhaDeFalha) {
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("NFE"), QStringLiteral("NFE_ID"));
        entidade.ler(
            tableExcluiRegistro,
            QStringLiteral("SELECT NFE_ID FROM dbo.NFE  INNER JOIN dbo.NFE_XML XML ON(XML.NFEXML_FK_NFE = "
                           "NFE_ID AND XML.NFEXML_TP_ARQUIVO IN(") +
                SqlText::QuotedStr(QStringLiteral("1")) + u',' + SqlText::QuotedStr(QStringLiteral("2")) +
                QStringLiteral(")) WHERE NFE.NFE_FK_EMPRESA = ") +
                SqlText::Id(SqlText::IdDeTexto(m_dados.EmpresaAtivaID)) +
                QStringLiteral(" AND NFE.NFE_CHAVE = ") + SqlText::QuotedStr(chave));
        tableExcluiRegistro.First();
        return !tableExcluiRegistro.IsEmpty() &&
               tableExcluiRegistro.FieldByName(QStringLiteral("NFE_ID"))->AsLargeInt() > 0;
    } catch (const std::exception& e) {
        gravarLog(linhaDeFalha + mensagemDe(e));
        return false;
    }
}

void TConsultaDFe::getCodigoEvento(const QString& codigo, QString& codigoRegistrado) {
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("TIPO_EVENTOS"),
                                     QStringLiteral("TPE_ID"));
        entidade.ler(tableTipoEvento,
                     QStringLiteral("SELECT T.* FROM dbo.TIPO_EVENTOS T WHERE T.TPE_CODIGO = ") +
                         SqlText::QuotedStr(codigo));
        tableTipoEvento.First();
        codigoRegistrado = tableTipoEvento.IsEmpty() ? QString() : campo(tableTipoEvento, "TPE_CODIGO");
    } catch (const std::exception& e) {
        gravarLog(QStringLiteral("erro. não foi possível obter o codigo do evento. ") + mensagemDe(e));
    }
}

bool TConsultaDFe::travaEmVigor(const QDateTime& dataTrava) {
    // The authority blocks for an hour from the refusal; comparing whole moments keeps a lock taken
    // late in the evening in force past midnight.
    return dataTrava.isValid() && m_amb.relogio->agora() <= dataTrava.addSecs(60 * 60);
}

void TConsultaDFe::registrarTrava656() {
    try {
        const QDateTime agora = m_amb.relogio->agora();
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("CONFIGURACAO"),
                                     QStringLiteral("CONFIG_FK_EMP"));
        const QString id = SqlText::Id(SqlText::IdDeTexto(m_dados.EmpresaAtivaID));
        entidade.ler(tableConfigHoraConsulta,
                     QStringLiteral("SELECT CONFIG_FK_EMP,CONFIG_HORA_CONSULTA,CONFIG_DATA_CONSULTA FROM "
                                    "dbo.CONFIGURACAO WHERE CONFIG_FK_EMP = ") +
                         id);
        tableConfigHoraConsulta.First();
        if (tableConfigHoraConsulta.IsEmpty())
            return;
        tableConfigHoraConsulta.Edit();
        tableConfigHoraConsulta.FieldByName(QStringLiteral("CONFIG_HORA_CONSULTA"))
            ->SetAsString(horaDoSistema(agora.time()));
        tableConfigHoraConsulta.FieldByName(QStringLiteral("CONFIG_DATA_CONSULTA"))->SetAsDateTime(agora);
        tableConfigHoraConsulta.Post();
        entidade.atualizar(tableConfigHoraConsulta, id);
    } catch (const std::exception& e) {
        gravarLog(mensagemDe(e));
    }
}

void TConsultaDFe::gravarUltNSU() {
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("CONFIGURACAO"),
                                     QStringLiteral("CONFIG_FK_EMP"));
        const QString id = SqlText::Id(SqlText::IdDeTexto(m_dados.EmpresaAtivaID));
        entidade.ler(
            tableConfiguracao,
            QStringLiteral("SELECT CONFIG_FK_EMP,CONFIG_ULT_NSU,CONFIG_UTL_NSU_CTE FROM dbo.CONFIGURACAO "
                           "WHERE CONFIG_FK_EMP = ") +
                id);
        tableConfiguracao.First();
        if (tableConfiguracao.IsEmpty())
            throw EErroGravacao(QStringLiteral("A configuração da empresa não existe no servidor."));
        tableConfiguracao.Edit();
        tableConfiguracao.FieldByName(QStringLiteral("CONFIG_ULT_NSU"))
            ->SetAsFloat(static_cast<double>(NSUConsulta));
        tableConfiguracao.Post();
        entidade.atualizar(tableConfiguracao, id);
    } catch (const std::exception& e) {
        gravarLog(QStringLiteral("erro. não foi possivel atualizar nsu na configuração do sistema. ") +
                  mensagemDe(e));
    }
}

bool TConsultaDFe::registrarNSU(const QString& nsu, const QString& chave) {
    quint64 numero = 0;
    lerNSU(nsu, numero);
    if (existeNSUNFe(m_dados.EmpresaAtivaID, QString::number(numero), chave))
        return true;
    return gravaNSUNFe(chave, QStringLiteral("1"), numero);
}

void TConsultaDFe::abrirLinhaProcessamento() {
    TRestEntityTarvelin entidade(m_amb.servidor, kTabelaProcessamento, kChaveProcessamento);
    entidade.ler(tableNFProcessamento, QStringLiteral("SELECT * FROM dbo.NFE_PROCESSAMENTO WHERE 1 = 2"));
    const int id = entidade.getID(QStringLiteral("GERA_ID_PROCESSAMENTO"));
    if (id <= 0)
        throw EErroGravacao(
            QStringLiteral("Não foi possível obter um novo código em GERA_ID_PROCESSAMENTO."));
    tableNFProcessamento.Append();
    tableNFProcessamento.FieldByName(kChaveProcessamento)->SetAsInteger(id);
}

void TConsultaDFe::enviarLinhaProcessamento() {
    tableNFProcessamento.Post();
    TRestEntityTarvelin entidade(m_amb.servidor, kTabelaProcessamento, kChaveProcessamento);
    entidade.inserir(tableNFProcessamento);
}

namespace {

// Reads a row found earlier back into `tabela` for an update; throws when it is gone.
void lerLinhaExistente(const TRestServerConfig& servidor, TFDMemTable& tabela, qint64 id) {
    TRestEntityTarvelin entidade(servidor, kTabelaProcessamento, kChaveProcessamento);
    entidade.ler(tabela,
                 QStringLiteral("SELECT * FROM dbo.NFE_PROCESSAMENTO WHERE NFPROC_ID = ") + SqlText::Id(id));
    tabela.First();
    if (tabela.IsEmpty() || tabela.FieldByName(kChaveProcessamento)->AsLargeInt() != id)
        throw EErroGravacao(QStringLiteral("O registro %1 não existe mais no servidor.").arg(id));
    tabela.Edit();
}

void atualizarLinha(const TRestServerConfig& servidor, TFDMemTable& tabela, qint64 id) {
    tabela.Post();
    TRestEntityTarvelin entidade(servidor, kTabelaProcessamento, kChaveProcessamento);
    entidade.atualizar(tabela, SqlText::Id(id));
}

} // namespace

bool TConsultaDFe::cStatChaveIndisponivel(bool incluir654) {
    const int c = NFeDownload.WebServices().DistribuicaoDFe.retDistDFeInt().cStat;
    return c == 653 || (incluir654 && c == 654);
}

TConsultaDFe::Desfecho TConsultaDFe::ramoNota(const TdocZipCollectionItem& item) {
    const TresDFe& r = item.resDFe;
    if (r.chDFe.isEmpty())
        return Desfecho::Descarta;
    if (!fiscaltext::hasAccessKeyForm(r.chDFe)) {
        gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    gravarLog(QStringLiteral("documento com chave: ") + r.chDFe);
    if (!registrarNSU(item.NSU, r.chDFe))
        return Desfecho::Falha;
    if (m_pisoData && DataInicioConsulta.isValid() && (!r.dhEmi.isValid() || DataInicioConsulta > r.dhEmi)) {
        gravarLog(QStringLiteral("Descartando registro. Data inicio da consulta maior que data de emissão "
                                 "documento. DT Emissão: ") +
                  dataCurta(r.dhEmi));
        return Desfecho::Descarta;
    }
    if (r.CNPJCPF == cnpjEmpresa())
        return Desfecho::Avanca;

    qint64 idExistente = 0;
    bool pendente = false;
    if (localizaProcessamentoNFe(r.chDFe)) {
        const QString reg = campo(tableChecaNFProcessamento, "NFPROC_REGISTRO_PROCESSADO");
        const QString man = campo(tableChecaNFProcessamento, "NFPROC_SITUACAO_MANIFESTO");
        idExistente = tableChecaNFProcessamento.FieldByName(kChaveProcessamento)->AsLargeInt();
        if (reg == u"P" || reg == u"F")
            pendente = true;
        else if (!(reg == u"N" && man == u"S"))
            return Desfecho::Avanca;
    }
    const int situacao = situacaoNFe(r.cSitDFe);
    const auto preencherNota = [&](const QString& manifesto) {
        TFDMemTable& t = tableNFProcessamento;
        t.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))
            ->SetAsInteger(SqlText::IdDeTexto(m_dados.EmpresaAtivaID));
        t.FieldByName(QStringLiteral("NFPROC_CHAVE"))->SetAsString(r.chDFe);
        t.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(QStringLiteral("N"));
        if (situacao > 0)
            t.FieldByName(QStringLiteral("NFPROC_SITUACAO_NFE"))->SetAsInteger(situacao);
        t.FieldByName(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"))->SetAsDateTime(m_amb.relogio->agora());
        t.FieldByName(QStringLiteral("NFPROC_CNPJ_EMIT"))->SetAsString(r.CNPJCPF);
        t.FieldByName(QStringLiteral("NFPROC_RAZAO_EMIT"))->SetAsString(r.xNome);
        t.FieldByName(QStringLiteral("NFPROC_DATA_EVENTO"))->SetAsDateTime(r.dhEmi);
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->SetAsString(manifesto);
        t.FieldByName(QStringLiteral("NFPROC_FK_USUARIO"))
            ->SetAsInteger(SqlText::IdDeTexto(m_dados.UsuarioLogadoID));
    };
    // A note that already has its row gets that row completed, never a second one.
    const auto abrir = [&] {
        if (idExistente > 0)
            lerLinhaExistente(m_amb.servidor, tableNFProcessamento, idExistente);
        else
            abrirLinhaProcessamento();
    };
    const auto enviar = [&] {
        if (idExistente > 0)
            atualizarLinha(m_amb.servidor, tableNFProcessamento, idExistente);
        else
            enviarLinhaProcessamento();
    };

    if (pendente) {
        gravarLog(QStringLiteral("documento localizado, pendente de download."));
        gravarLog(QStringLiteral("verificando disponibilidade de download do xml."));
        try {
            QByteArray xml;
            if (obtemXMLNFe(&xml, r.chDFe, r.xNome)) {
                lerLinhaExistente(m_amb.servidor, tableNFProcessamento, idExistente);
                TFDMemTable& t = tableNFProcessamento;
                if (situacao > 0)
                    t.FieldByName(QStringLiteral("NFPROC_SITUACAO_NFE"))->SetAsInteger(situacao);
                t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("N"));
                t.FieldByName(QStringLiteral("NFPROC_CNPJ_EMIT"))->SetAsString(r.CNPJCPF);
                t.FieldByName(QStringLiteral("NFPROC_RAZAO_EMIT"))->SetAsString(r.xNome);
                t.FieldByName(QStringLiteral("NFPROC_DATA_EVENTO"))->SetAsDateTime(r.dhEmi);
                t.FieldByName(QStringLiteral("NFPROC_FK_USUARIO"))
                    ->SetAsInteger(SqlText::IdDeTexto(m_dados.UsuarioLogadoID));
                t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(xml);
                atualizarLinha(m_amb.servidor, t, idExistente);
            }
        } catch (const std::exception& e) {
            gravarLog(QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e, quando ciencia. ") +
                      mensagemDe(e));
            gravarLog(QStringLiteral("tentando gravar novamente o registro. "));
            return Desfecho::Falha;
        }
        return Desfecho::Avanca;
    }

    QString codigo = QStringLiteral("S");
    if (enviarCienciaOperacao(r.chDFe, codigo)) {
        gravarLog(QStringLiteral("verificando disponibilidade de download do xml."));
        try {
            abrir();
            preencherNota(codigo);
            TFDMemTable& t = tableNFProcessamento;
            t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("N"));
            if (situacao == 3) {
                t.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->SetAsString(QStringLiteral("C"));
            } else {
                QByteArray xml;
                if (obtemXMLNFe(&xml, r.chDFe, r.xNome))
                    t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(xml);
                else if (!cStatChaveIndisponivel(true))
                    t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))
                        ->SetAsString(QStringLiteral("P"));
            }
            enviar();
            marcarCienciaEnviada(r.chDFe, false);
        } catch (const std::exception& e) {
            tableNFProcessamento.Cancel();
            gravarLog(QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e, quando ciencia. ") +
                      mensagemDe(e));
            gravarLog(QStringLiteral("tentando gravar novamente o registro. "));
            return Desfecho::Falha;
        }
        return Desfecho::Avanca;
    }

    if (existeNFeComXML(r.chDFe)) {
        gravarLog(QStringLiteral("documento já disponivel no sistema."));
        return Desfecho::Avanca;
    }
    gravarLog(QStringLiteral("registro localizado no sistema, sem arquivo xml."));
    gravarLog(QStringLiteral("verificando disponibilidade de download do xml."));
    gravarLog(QString());
    if (item.XML.isEmpty())
        return Desfecho::Avanca;
    try {
        abrir();
        preencherNota(codigo);
        TFDMemTable& t = tableNFProcessamento;
        // The document stays the UTF-8 it arrived in.
        t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(item.XML.toUtf8());
        if (situacao == 3) {
            t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("N"));
            t.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->SetAsString(QStringLiteral("C"));
        } else {
            t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("P"));
        }
        enviar();
        marcarCienciaEnviada(r.chDFe, false);
    } catch (const std::exception& e) {
        tableNFProcessamento.Cancel();
        gravarLog(QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e. ") + mensagemDe(e));
        gravarLog(QStringLiteral("tentando gravar novamente o registro. "));
        return Desfecho::Falha;
    }
    return Desfecho::Avanca;
}

TConsultaDFe::Desfecho TConsultaDFe::ramoResumoEvento(const TdocZipCollectionItem& item) {
    const TresEvento& r = item.resEvento;
    gravarLog(QStringLiteral("resumo do evento nf-e encontrado. chave nf-e : ") + r.chDFe);
    if (r.chDFe.isEmpty())
        return Desfecho::Avanca;
    if (!fiscaltext::hasAccessKeyForm(r.chDFe)) {
        gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    quint64 nsu = 0;
    lerNSU(item.NSU, nsu);
    const bool jaVisto = existeNSUNFe(m_dados.EmpresaAtivaID, QString::number(nsu), r.chDFe);
    if (!jaVisto && !gravaNSUNFe(r.chDFe, QStringLiteral("1"), nsu))
        return Desfecho::Falha;
    if (m_pisoData && DataInicioConsulta.isValid() &&
        (!r.dhEvento.isValid() || DataInicioConsulta > r.dhEvento)) {
        gravarLog(QStringLiteral("Descartando registro. Data inicio da consulta maior que data de emissão "
                                 "documento. DT Evento: ") +
                  dataCurta(r.dhEvento));
        return Desfecho::Descarta;
    }
    if (r.chDFe.mid(6, 14) == cnpjEmpresa())
        return Desfecho::Avanca;
    QString codigoEvento;
    getCodigoEvento(TipoEventoParaTexto(r.tpEvento), codigoEvento);
    try {
        // Met again: passed only when this very document has its row; another event of the note,
        // of the same type or code, is another document.
        if (jaVisto && EventoArquivado::linhaDoEvento(m_amb.servidor, m_dados.EmpresaAtivaID,
                                                      QStringLiteral("E"), r.chDFe, item.XML) > 0)
            return Desfecho::Avanca;
        gravarLog(QStringLiteral("resumo de evento encontrado. gravando dados do evento da nota: ") +
                  r.chDFe);
        gravarLog(QString());
        abrirLinhaProcessamento();
        TFDMemTable& t = tableNFProcessamento;
        t.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))
            ->SetAsInteger(SqlText::IdDeTexto(m_dados.EmpresaAtivaID));
        t.FieldByName(QStringLiteral("NFPROC_CHAVE"))->SetAsString(r.chDFe);
        t.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(QStringLiteral("E"));
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_NFE"))->SetAsInteger(1);
        t.FieldByName(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"))->SetAsDateTime(m_amb.relogio->agora());
        t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("N"));
        t.FieldByName(QStringLiteral("NFPROC_CNPJ_EMIT"))->SetAsString(r.CNPJCPF);
        t.FieldByName(QStringLiteral("NFPROC_RAZAO_EMIT"))->SetAsString(QString());
        t.FieldByName(QStringLiteral("NFPROC_DATA_EVENTO"))->SetAsDateTime(r.dhEvento);
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->SetAsString(QStringLiteral("S"));
        t.FieldByName(QStringLiteral("NFPROC_FK_USUARIO"))
            ->SetAsInteger(SqlText::IdDeTexto(m_dados.UsuarioLogadoID));
        t.FieldByName(QStringLiteral("NFPROD_COD_EVENTO"))->SetAsString(codigoEvento);
        QByteArray xml;
        if (obtemXMLNFe(&xml, r.chDFe, QString()))
            t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(xml);
        else if (!cStatChaveIndisponivel(true))
            t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("P"));
        // The event is stored as the UTF-8 it arrived in; no temporary file is needed for that.
        t.FieldByName(QStringLiteral("NFPROC_XML_EVENTO"))->SetAsBytes(item.XML.toUtf8());
        enviarLinhaProcessamento();
    } catch (const std::exception& e) {
        tableNFProcessamento.Cancel();
        gravarLog(QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e. ") + mensagemDe(e));
        gravarLog(QStringLiteral("tentando gravar novamente o registro. "));
        return Desfecho::Falha;
    }
    return Desfecho::Avanca;
}

TConsultaDFe::Desfecho TConsultaDFe::ramoProcEvento(const TdocZipCollectionItem& item) {
    const TprocEvento& p = item.procEvento;
    gravarLog(QStringLiteral("proc evento nf-e encontrado. chave nf-e : ") + p.chDFe);
    if (!p.chDFe.isEmpty() && !fiscaltext::hasAccessKeyForm(p.chDFe)) {
        gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    quint64 nsu = 0;
    lerNSU(item.NSU, nsu);
    const bool jaVisto = existeNSUNFe(m_dados.EmpresaAtivaID, QString::number(nsu), p.chDFe);
    if (!jaVisto && !gravaNSUNFe(p.chDFe, QStringLiteral("1"), nsu))
        return Desfecho::Falha;
    if (p.RetinfEvento.CNPJDest != cnpjEmpresa()) {
        gravarLog(QStringLiteral("Descartando registro. Evento não pertence a empresa."));
        return Desfecho::Descarta;
    }
    const QDateTime dh = p.RetinfEvento.dhRegEvento;
    if (m_pisoData && DataInicioConsulta.isValid() && (!dh.isValid() || DataInicioConsulta > dh)) {
        gravarLog(QStringLiteral("Descartando registro. Data inicio da consulta maior que data de emissão "
                                 "documento. DT Evento: ") +
                  dataCurta(dh));
        return Desfecho::Descarta;
    }
    if (p.chDFe.isEmpty() || p.chDFe.mid(6, 14) == cnpjEmpresa())
        return Desfecho::Avanca;
    const QString chaveRegistrada = p.RetinfEvento.chDFe;
    if (!fiscaltext::hasAccessKeyForm(chaveRegistrada)) {
        gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    QString codigoEvento;
    getCodigoEvento(TipoEventoParaTexto(p.RetinfEvento.tpEvento), codigoEvento);
    try {
        if (jaVisto && EventoArquivado::linhaDoEvento(m_amb.servidor, m_dados.EmpresaAtivaID,
                                                      QStringLiteral("E"), chaveRegistrada, item.XML) > 0)
            return Desfecho::Avanca;
        gravarLog(QStringLiteral("novo evento encontrado para nota: ") + p.chDFe);
        gravarLog(QString());
        abrirLinhaProcessamento();
        TFDMemTable& t = tableNFProcessamento;
        t.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))
            ->SetAsInteger(SqlText::IdDeTexto(m_dados.EmpresaAtivaID));
        t.FieldByName(QStringLiteral("NFPROC_CHAVE"))->SetAsString(chaveRegistrada);
        t.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(QStringLiteral("E"));
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_NFE"))->SetAsInteger(1);
        t.FieldByName(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"))->SetAsDateTime(m_amb.relogio->agora());
        t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("N"));
        t.FieldByName(QStringLiteral("NFPROC_CNPJ_EMIT"))->SetAsString(p.CNPJ);
        t.FieldByName(QStringLiteral("NFPROC_RAZAO_EMIT"))->SetAsString(QString());
        t.FieldByName(QStringLiteral("NFPROC_DATA_EVENTO"))->SetAsDateTime(dh);
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->SetAsString(QStringLiteral("S"));
        t.FieldByName(QStringLiteral("NFPROC_FK_USUARIO"))
            ->SetAsInteger(SqlText::IdDeTexto(m_dados.UsuarioLogadoID));
        t.FieldByName(QStringLiteral("NFPROD_COD_EVENTO"))->SetAsString(codigoEvento);
        if (codigoEvento != u"110111") {
            QByteArray xml;
            if (obtemXMLNFe(&xml, p.chDFe, QString()))
                t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(xml);
            else if (!cStatChaveIndisponivel(false))
                t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("P"));
        }
        t.FieldByName(QStringLiteral("NFPROC_XML_EVENTO"))->SetAsBytes(item.XML.toUtf8());
        enviarLinhaProcessamento();
    } catch (const std::exception& e) {
        tableNFProcessamento.Cancel();
        gravarLog(QStringLiteral("erro. ocorreu um erro ao gravar processamento nf-e, quando ciencia. ") +
                  mensagemDe(e));
        gravarLog(QStringLiteral("tentando gravar o registro novamente."));
        return Desfecho::Falha;
    }
    return Desfecho::Avanca;
}

bool TConsultaDFe::getConsultaNFe() {
    bool respondida = false;
    NSUConsulta = 0;
    DataInicioConsulta =
        tableConfigEmpresa.FieldByName(QStringLiteral("CONFIG_DATA_INICIO_CONSULTA"))->AsDateTime();
    const double ultNSU = tableConfigEmpresa.FieldByName(QStringLiteral("CONFIG_ULT_NSU"))->AsFloat();
    gravarLog(QStringLiteral("NSU: ") + QString::number(ultNSU, 'f', 0));

    QString horaTrava;
    QDateTime dataTrava;
    const QString idEmpresa = SqlText::Id(SqlText::IdDeTexto(m_dados.EmpresaAtivaID));
    const QString sqlTrava =
        QStringLiteral("SELECT CONFIG_FK_EMP,CONFIG_HORA_CONSULTA,CONFIG_DATA_CONSULTA FROM "
                       "dbo.CONFIGURACAO WHERE CONFIG_FK_EMP = ") +
        idEmpresa;
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("CONFIGURACAO"),
                                     QStringLiteral("CONFIG_FK_EMP"));
        entidade.ler(tableConfigHoraConsulta, sqlTrava);
        tableConfigHoraConsulta.First();
        if (!tableConfigHoraConsulta.IsEmpty()) {
            horaTrava = campo(tableConfigHoraConsulta, "CONFIG_HORA_CONSULTA");
            dataTrava =
                tableConfigHoraConsulta.FieldByName(QStringLiteral("CONFIG_DATA_CONSULTA"))->AsDateTime();
        }
    } catch (const std::exception&) {
        horaTrava.clear();
    }
    if (ultNSU > 0)
        NSUConsulta = static_cast<quint64>(ultNSU);
    gravarLog(QString());
    m_pisoData = NSUConsulta == 0;

    const QString cnpj = cnpjEmpresa();
    const QString estrelas41(41, u'*');
    bool continuar = true;
    while (continuar) {
        if (interrompida()) {
            gravarLog(QStringLiteral("Processo interrompido pelo usuário: ") + m_dados.UsuarioLogadoNome +
                      QStringLiteral(" - ") + dataHoraDoSistema(m_amb.relogio->agora()));
            break;
        }
        if (!horaTrava.isEmpty()) {
            if (travaEmVigor(dataTrava)) {
                gravarLog(estrelas41);
                gravarLog(QStringLiteral("consulta nf-e travada..."));
                gravarLog(QString());
                gravarLog(QStringLiteral("realizar uma nova consulta somente após. ") +
                          dataHoraDoSistema(dataTrava.addSecs(60 * 60)));
                gravarLog(QString());
                gravarLog(estrelas41);
                throw EAbortConsulta();
            }
            gravarLog(QStringLiteral("zerando hora da consulta"));
            try {
                TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("CONFIGURACAO"),
                                             QStringLiteral("CONFIG_FK_EMP"));
                entidade.ler(tableConfigHoraConsulta, sqlTrava);
                tableConfigHoraConsulta.First();
                if (!tableConfigHoraConsulta.IsEmpty()) {
                    tableConfigHoraConsulta.Edit();
                    tableConfigHoraConsulta.FieldByName(QStringLiteral("CONFIG_HORA_CONSULTA"))
                        ->SetAsString(QString());
                    tableConfigHoraConsulta.FieldByName(QStringLiteral("CONFIG_DATA_CONSULTA"))
                        ->SetAsDateTime(m_amb.relogio->agora());
                    tableConfigHoraConsulta.Post();
                    entidade.atualizar(tableConfigHoraConsulta, idEmpresa);
                }
            } catch (const std::exception& e) {
                // The pass goes on with the lock still recorded on the server; the log says so.
                gravarLog(QStringLiteral("erro. não foi possível zerar a hora da consulta. ") +
                          mensagemDe(e));
            }
            horaTrava.clear();
        }
        gravarLog(QStringLiteral("CNPJ DE CONSULTA: ") + cnpj);
        gravarLog(QStringLiteral("certificado: ") + NFeConsulta.Configuracoes().Certificados().NumeroSerie());
        gravarLog(QString());

        const quint64 inicioDoLote = NSUConsulta;
        try {
            respondida = NFeConsulta.DistribuicaoDFePorUltNSU(SiglaParaCUF(m_dados.EmpresaAtivaUF), cnpj,
                                                              QString::number(NSUConsulta)) ||
                         respondida;
        } catch (const std::exception& e) {
            if (NFeConsulta.WebServices().DistribuicaoDFe.retDistDFeInt().cStat != 656) {
                const QString estrelas(28, u'*');
                gravarLog(estrelas);
                gravarLog(QStringLiteral("não foi possível comunicação com a sefaz. ") + mensagemDe(e));
                gravarLog(estrelas);
                break;
            }
            const QString estrelas(35, u'*');
            gravarLog(estrelas);
            gravarLog(QStringLiteral("consumo indevido. registrando hora. ") +
                      dataHoraDoSistema(m_amb.relogio->agora()));
            gravarLog(QStringLiteral("realize uma nova consulta, após uma hora."));
            gravarLog(estrelas);
            registrarTrava656();
            gravarConsultaSefaz();
            gravarUltNSU();
            break;
        }

        // The service object renews its answer on each request.
        TRetDistDFeInt& ret = NFeConsulta.WebServices().DistribuicaoDFe.retDistDFeInt();
        bool falhou = false;
        try {
            continuar = ret.cStat == 138;
            if (!lerNSU(ret.maxNSU, MaxNSU))
                throw EConvertError(QStringLiteral("'%1' não é um NSU válido.").arg(ret.maxNSU));
            gravarLog(QString());
            gravarLog(QStringLiteral("nsu consultado. ") + QString::number(NSUConsulta) +
                      QStringLiteral(" maximo nsu. ") + QString::number(MaxNSU));
            if (ret.cStat == 138) {
                gravarLog(QStringLiteral("novo lote localizado com o nsu consultado."));
                gravarLog(QString());
                const int total = static_cast<int>(ret.docZip.size());
                gravarLog(QStringLiteral("quantidade de documentos disponibilizados dentro do nsu: ") +
                          QString::number(total));
                int feitos = 0;
                for (const TdocZipCollectionItem& item : ret.docZip) {
                    progresso(++feitos, total);
                    gravarLog(QString());
                    gravarLog(QStringLiteral("documento com nsu: ") + QString::number(NSUConsulta));
                    quint64 nsuItem = 0;
                    const bool temNSU = !item.NSU.trimmed().isEmpty();
                    if (temNSU && !lerNSU(item.NSU, nsuItem))
                        throw EConvertError(QStringLiteral("'%1' não é um NSU válido.").arg(item.NSU));
                    Desfecho d = Desfecho::Avanca;
                    switch (item.schema) {
                    case TSchemaDFe::schresNFe:
                    case TSchemaDFe::schprocNFe:
                        d = ramoNota(item);
                        break;
                    case TSchemaDFe::schresEvento:
                        d = ramoResumoEvento(item);
                        break;
                    case TSchemaDFe::schprocEventoNFe:
                        d = ramoProcEvento(item);
                        break;
                    default:
                        break;
                    }
                    if (d == Desfecho::Falha) {
                        // The running NSU stays on the last document filed: the next run asks for
                        // this one again.
                        falhou = true;
                        break;
                    }
                    if (temNSU && nsuItem > NSUConsulta)
                        NSUConsulta = nsuItem;
                }
            }
        } catch (const EAbortConsulta&) {
            throw;
        } catch (const std::exception& e) {
            const QString msg = mensagemDe(e);
            if (msg.toUpper().contains(QStringLiteral("INATIVO"))) {
                gravarLog(QStringLiteral(" "));
                gravarLog(QStringLiteral("sefaz fora de operação. por favor tente novamente mais tarde. ") +
                          u'\r' + msg);
                gravarLog(QStringLiteral(" "));
                return respondida;
            }
            gravarLog(QStringLiteral(
                "erro. ocorreu um erro na rotina de consulta nf-e. Por favor tente novamente mais "
                "tarde."));
            gravarLog(msg);
            throw EAbortConsulta();
        }

        QThread::msleep(50);
        gravarUltNSU();
        progresso(0, 0);
        // A failed filing, an answer with nothing new, or a batch that moved nothing ends the pass:
        // asking again at once would only bring the same answer.
        continuar = continuar && !falhou && MaxNSU > NSUConsulta && NSUConsulta > inicioDoLote;
    }
    return respondida;
}
