// The CT-e distribution pass and the server rows it keeps.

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

namespace {

// Walks the CT-e distribution batch by batch from the NSU stored for the company and files the
// documents and events it brings as rows of NFE_PROCESSAMENTO. getConsultaCTe drives the pass,
// picks a branch by the item's schema and moves NSUConsulta only past items that did not fail.
// Both branches check the key, register the NSU, apply the date floor and then update the row they
// find or insert a new one. They rely on DataInicioConsulta and m_pisoData, which getConsultaCTe
// sets before the first batch, and they reuse the same member tables from item to item.
const QString kTabelaProcessamento = QStringLiteral("NFE_PROCESSAMENTO");
const QString kChaveProcessamento = QStringLiteral("NFPROC_ID");

// 0 stands for a status with no number of its own; ramoDocumentoCTe then leaves
// NFPROC_SITUACAO_NFE alone, so a row met again keeps the status it had.
int situacaoCTe(TSituacaoDFe s) {
    switch (s) {
    case TSituacaoDFe::snAutorizado:
        return 1;
    case TSituacaoDFe::snCancelado:
        return 2;
    case TSituacaoDFe::snDenegado:
        return 3;
    case TSituacaoDFe::snEncerrado:
        return 4;
    default:
        return 0;
    }
}

// The "C" row of the transport document itself (the one without an event) this company already has
// for the key; 0 when there is none.
qint64 linhaCTeExistente(const TRestServerConfig& servidor, const QString& idEmpresa, const QString& chave) {
    TFDMemTable t;
    t.FieldDefs().Add(kChaveProcessamento, TFieldType::ftInteger);
    t.CreateDataSet();
    TRestEntityTarvelin entidade(servidor, kTabelaProcessamento, kChaveProcessamento);
    // Events share the type "C" and the key with their CT-e, so the last two conditions are what
    // keeps an event's row from being taken for the document's.
    entidade.ler(t,
                 QStringLiteral("SELECT NFPROC_ID FROM dbo.NFE_PROCESSAMENTO WHERE NFPROC_FK_EMPRESA = ") +
                     SqlText::Id(SqlText::IdDeTexto(idEmpresa)) + QStringLiteral(" AND NFPROC_TIPO = ") +
                     SqlText::QuotedStr(QStringLiteral("C")) + QStringLiteral(" AND NFPROC_CHAVE = ") +
                     SqlText::QuotedStr(chave) +
                     QStringLiteral(" AND NFPROC_XML_EVENTO IS NULL AND COALESCE(NFPROD_COD_EVENTO, '') = '' "
                                    "ORDER BY NFPROC_ID"));
    // Should several rows match, the order by id makes this the oldest one, so repeated reads keep
    // updating the same row.
    t.First();
    return t.IsEmpty() ? 0 : t.FieldByName(kChaveProcessamento)->AsLargeInt();
}

// Loads the whole row and leaves the table in edit state, ready for the caller to set fields and
// Post, just as after abrirLinhaProcessamento.
void lerLinhaCTe(const TRestServerConfig& servidor, TFDMemTable& tabela, qint64 id) {
    TRestEntityTarvelin entidade(servidor, kTabelaProcessamento, kChaveProcessamento);
    entidade.ler(tabela,
                 QStringLiteral("SELECT * FROM dbo.NFE_PROCESSAMENTO WHERE NFPROC_ID = ") + SqlText::Id(id));
    tabela.First();
    // The row may have been deleted since its id was looked up. Throwing here lands in the
    // branch's catch, which turns it into Falha instead of updating a row that is gone.
    if (tabela.IsEmpty() || tabela.FieldByName(kChaveProcessamento)->AsLargeInt() != id)
        throw EErroGravacao(QStringLiteral("O registro %1 não existe mais no servidor.").arg(id));
    tabela.Edit();
}

} // namespace

// Reloads tableNSUCTe with the matching rows. A failed read is logged and answers false, the same
// as "not found", so registrarNSUCTe goes on to try the insert, and the outcome of that insert
// decides.
bool TConsultaDFe::existeNSUCTe(const QString& idEmpresa, const QString& nsu, const QString& chave) {
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("CONFIGURACAO_NSU_CTE"),
                                     QStringLiteral("CONFIG_NSU_CTE_ID"));
        entidade.ler(tableNSUCTe,
                     QStringLiteral("SELECT * FROM dbo.CONFIGURACAO_NSU_CTE WHERE CONFIG_NSU_CTE_NUMERO = ") +
                         SqlText::QuotedStr(nsu) + QStringLiteral(" AND CONFIG_NSU_CTE_FK_EMP = ") +
                         SqlText::Id(SqlText::IdDeTexto(idEmpresa)) +
                         QStringLiteral(" AND CONFIG_NSU_CTE_CHAVE = ") + SqlText::QuotedStr(chave));
        tableNSUCTe.First();
        return !tableNSUCTe.IsEmpty() &&
               tableNSUCTe.FieldByName(QStringLiteral("CONFIG_NSU_CTE_ID"))->AsLargeInt() > 0;
    } catch (const std::exception&) {
        gravarLog(QStringLiteral("ERRO AO OBTER NSUCTE COM A CHAVE: ") + chave);
        return false;
    }
}

bool TConsultaDFe::gravaNSUCTe(const QString& chave, const QString& retorno, quint64 nsu) {
    try {
        TRestEntityTarvelin entidade(m_amb.servidor, QStringLiteral("CONFIGURACAO_NSU_CTE"),
                                     QStringLiteral("CONFIG_NSU_CTE_ID"));
        // 1=2 matches no row: the read brings only the columns, so the Append below starts from an
        // empty table with the server's own structure.
        entidade.ler(tableNSUCTe, QStringLiteral("SELECT * FROM dbo.CONFIGURACAO_NSU_CTE WHERE 1=2"));
        const int id = entidade.getID(QStringLiteral("GERA_ID_CONFIG_NSU_CTE"));
        // The new id comes from the server's generator; zero or less means none was given, and
        // nothing is inserted without one.
        if (id <= 0)
            throw EErroGravacao(
                QStringLiteral("Não foi possível obter um novo código em GERA_ID_CONFIG_NSU_CTE."));
        tableNSUCTe.Append();
        tableNSUCTe.FieldByName(QStringLiteral("CONFIG_NSU_CTE_ID"))->SetAsInteger(id);
        tableNSUCTe.FieldByName(QStringLiteral("CONFIG_NSU_CTE_FK_EMP"))
            ->SetAsInteger(SqlText::IdDeTexto(m_dados.EmpresaAtivaID));
        tableNSUCTe.FieldByName(QStringLiteral("CONFIG_NSU_CTE_DATA"))->SetAsDateTime(m_amb.relogio->agora());
        tableNSUCTe.FieldByName(QStringLiteral("CONFIG_NSU_CTE_RETORNO"))->SetAsString(retorno);
        // A double holds whole numbers exactly up to 2^53, about 9.007 × 10^15, so an NSU of 15
        // digits goes through it without loss.
        tableNSUCTe.FieldByName(QStringLiteral("CONFIG_NSU_CTE_NUMERO"))
            ->SetAsFloat(static_cast<double>(nsu));
        tableNSUCTe.FieldByName(QStringLiteral("CONFIG_NSU_CTE_CHAVE"))->SetAsString(chave);
        tableNSUCTe.Post();
        entidade.inserir(tableNSUCTe);
        return true;
    } catch (const std::exception& e) {
        gravarLog(QStringLiteral("ERRO. NÃO FOI POSSIVEL GRAVAR NSU DA CTE. ") + mensagemDe(e));
        return false;
    }
}

// Makes sure the pair of NSU and key has its row, and answers false only when the insert failed.
// Registering a pair already there changes nothing, which is what lets the last documents be read
// again.
bool TConsultaDFe::registrarNSUCTe(const QString& nsu, const QString& chave) {
    quint64 numero = 0;
    // Going through a number drops the leading zeros: "000000000012345" is looked up as "12345",
    // the form that agrees with the number gravaNSUCTe stores.
    lerNSU(nsu, numero);
    if (existeNSUCTe(m_dados.EmpresaAtivaID, QString::number(numero), chave))
        return true;
    return gravaNSUCTe(chave, QStringLiteral("1"), numero);
}

// Stores the point where the next run starts. A failure is only logged: the server then keeps its
// former NSU, and the next run reads again from there, meeting rows it already filed.
void TConsultaDFe::gravarUltNSUCTe(quint64 nsu) {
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
        // Only an existing configuration row is updated; this function never creates one for the
        // company.
        if (tableConfiguracao.IsEmpty())
            throw EErroGravacao(QStringLiteral("A configuração da empresa não existe no servidor."));
        tableConfiguracao.Edit();
        tableConfiguracao.FieldByName(QStringLiteral("CONFIG_UTL_NSU_CTE"))
            ->SetAsFloat(static_cast<double>(nsu));
        tableConfiguracao.Post();
        entidade.atualizar(tableConfiguracao, id);
    } catch (const std::exception& e) {
        gravarLog(QStringLiteral("erro. não foi possivel atualizar nsu na configuração do sistema. ") +
                  mensagemDe(e));
    }
}

// The floor counts only in a pass that starts from NSU 0; later passes file documents of whatever
// date. With a start of 01/03/2024, a document of 28/02/2024 is left out and one dated exactly at
// the start is kept. While the floor is on, a missing date on either side also leaves the document
// out.
bool TConsultaDFe::foraDoPisoCTe(const QDateTime& data) const {
    return m_pisoData && (!DataInicioConsulta.isValid() || !data.isValid() || DataInicioConsulta > data);
}

TConsultaDFe::Desfecho TConsultaDFe::ramoDocumentoCTe(const TdocZipCollectionItem& item) {
    const TresDFe& r = item.resDFe;
    // An empty key passes this test and is dealt with further down; only a key that is present but
    // malformed is dropped, before its NSU is registered.
    if (!r.chDFe.isEmpty() && !fiscaltext::hasAccessKeyForm(r.chDFe)) {
        gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    // Registered ahead of the date floor, so a document the floor drops still leaves its NSU row.
    // If that fails, the pass must not go beyond this item.
    if (!registrarNSUCTe(item.NSU, r.chDFe))
        return Desfecho::Falha;
    if (foraDoPisoCTe(r.dhEmi)) {
        gravarLog(QStringLiteral("Descartando registro. Data inicio da consulta maior que data de emissão "
                                 "documento. DT Emissão: ") +
                  r.dhEmi.toString(QStringLiteral("dd/MM/yyyy")));
        return Desfecho::Descarta;
    }
    // Without a key there is no document to file; the NSU row is all that is kept, and the pass
    // moves on.
    if (r.chDFe.isEmpty())
        return Desfecho::Avanca;
    gravarLog(QStringLiteral("resumo ct-e encontrado. ") + r.chDFe);
    gravarLog(QStringLiteral("iniciando processo assincrona. gravando processamento."));
    try {
        // A document met again (the re-read of the last ones among them) keeps its one row.
        const qint64 existente = linhaCTeExistente(m_amb.servidor, m_dados.EmpresaAtivaID, r.chDFe);
        if (existente > 0)
            lerLinhaCTe(m_amb.servidor, tableNFProcessamento, existente);
        else
            abrirLinhaProcessamento();
        TFDMemTable& t = tableNFProcessamento;
        t.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))
            ->SetAsInteger(SqlText::IdDeTexto(m_dados.EmpresaAtivaID));
        t.FieldByName(QStringLiteral("NFPROC_CHAVE"))->SetAsString(r.chDFe);
        t.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(QStringLiteral("C"));
        const int situacao = situacaoCTe(r.cSitDFe);
        if (situacao > 0)
            t.FieldByName(QStringLiteral("NFPROC_SITUACAO_NFE"))->SetAsInteger(situacao);
        t.FieldByName(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"))->SetAsDateTime(m_amb.relogio->agora());
        // Only a new row starts as not processed. Writing "N" on a row met again would undo the
        // mark of one already processed.
        if (existente == 0)
            t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("N"));
        t.FieldByName(QStringLiteral("NFPROC_CNPJ_EMIT"))->SetAsString(r.CNPJCPF);
        t.FieldByName(QStringLiteral("NFPROC_RAZAO_EMIT"))->SetAsString(r.xNome);
        t.FieldByName(QStringLiteral("NFPROC_DATA_EVENTO"))->SetAsDateTime(r.dhEmi);
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->SetAsString(QStringLiteral("S"));
        t.FieldByName(QStringLiteral("NFPROC_FK_USUARIO"))
            ->SetAsInteger(SqlText::IdDeTexto(m_dados.UsuarioLogadoID));
        // A cancelled CT-e is filed without asking for its XML. For the others, a download that
        // answers false leaves NFPROC_XML as it was and the row is still written.
        if (r.cSitDFe != TSituacaoDFe::snCancelado) {
            QByteArray xml;
            if (obtemXMLCTe(&xml, r.chDFe, r.xNome))
                t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsBytes(xml);
        }
        t.Post();
        TRestEntityTarvelin entidade(m_amb.servidor, kTabelaProcessamento, kChaveProcessamento);
        if (existente > 0)
            entidade.atualizar(t, SqlText::Id(existente));
        else
            entidade.inserir(t);
    } catch (const std::exception& e) {
        // Drops the half-filled row, as the same table serves the next item. Falha then keeps the
        // running NSU before this document, so the new attempt the log speaks of comes with a
        // later run, not here.
        tableNFProcessamento.Cancel();
        gravarLog(QStringLiteral("erro. ocorreu um erro ao gravar processamento ct-e, quando download. ") +
                  mensagemDe(e));
        gravarLog(QStringLiteral("tentando gravar registro novamente."));
        return Desfecho::Falha;
    }
    return Desfecho::Avanca;
}

TConsultaDFe::Desfecho TConsultaDFe::ramoEventoCTe(const TdocZipCollectionItem& item) {
    const TprocEvento& p = item.procEvento;
    if (!p.chDFe.isEmpty() && !fiscaltext::hasAccessKeyForm(p.chDFe)) {
        gravarLog(QStringLiteral("Descartando registro. Chave de acesso inválida."));
        return Desfecho::Descarta;
    }
    if (!registrarNSUCTe(item.NSU, p.chDFe))
        return Desfecho::Falha;
    // The floor is compared with the date of the event itself, not with the emission date of the
    // CT-e it belongs to.
    if (foraDoPisoCTe(p.dhEvento)) {
        gravarLog(QStringLiteral("Descartando registro. Data inicio da consulta maior que data de emissão "
                                 "documento. DT Evento: ") +
                  p.dhEvento.toString(QStringLiteral("dd/MM/yyyy")));
        return Desfecho::Descarta;
    }
    if (p.chDFe.isEmpty())
        return Desfecho::Avanca;
    gravarLog(QStringLiteral("evento ct-e encontrado. chave ct-e : ") + p.chDFe);
    gravarLog(QStringLiteral("iniciando processo assincrona. gravando processamento."));
    QString codigoEvento;
    getCodigoEvento(TipoEventoParaTexto(p.tpEvento), codigoEvento);
    const QString pastaTemp = pastaTempEmpresa();
    const QString arquivo = QDir(pastaTemp).filePath(p.chDFe + QStringLiteral("-ProcEventoCTe.xml"));
    // The event travels packed as a file of one line, the way the server's readers expect it.
    QString linha = item.XML;
    // Removing "\r" first makes a Windows line break one space, not two: "a\r\nb" becomes "a b".
    // The same flattened text goes to linhaDoEvento and into the packed file, so a change here
    // affects both the search and what is stored.
    linha.remove(u'\r').replace(u'\n', u' ');
    try {
        // The event met again (the re-read of the last ones among them) keeps its one row. Only this
        // very document is that row: another event of the CT-e, of the same type or code (a code the
        // server's table lacks is empty), is another document with a row of its own.
        const qint64 existente = EventoArquivado::linhaDoEvento(m_amb.servidor, m_dados.EmpresaAtivaID,
                                                                QStringLiteral("C"), p.chDFe, linha);
        if (existente > 0)
            lerLinhaCTe(m_amb.servidor, tableNFProcessamento, existente);
        else
            abrirLinhaProcessamento();
        TFDMemTable& t = tableNFProcessamento;
        t.FieldByName(QStringLiteral("NFPROC_FK_EMPRESA"))
            ->SetAsInteger(SqlText::IdDeTexto(m_dados.EmpresaAtivaID));
        t.FieldByName(QStringLiteral("NFPROC_CHAVE"))->SetAsString(p.chDFe);
        t.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(QStringLiteral("C"));
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_NFE"))->SetAsInteger(1);
        t.FieldByName(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"))->SetAsDateTime(m_amb.relogio->agora());
        if (existente == 0)
            t.FieldByName(QStringLiteral("NFPROC_REGISTRO_PROCESSADO"))->SetAsString(QStringLiteral("N"));
        t.FieldByName(QStringLiteral("NFPROC_CNPJ_EMIT"))->SetAsString(p.detEvento.emit.CNPJ);
        t.FieldByName(QStringLiteral("NFPROC_RAZAO_EMIT"))->SetAsString(p.detEvento.emit.xNome);
        t.FieldByName(QStringLiteral("NFPROC_DATA_EVENTO"))->SetAsDateTime(p.detEvento.CTe.dhEmi);
        t.FieldByName(QStringLiteral("NFPROC_SITUACAO_MANIFESTO"))->SetAsString(QStringLiteral("S"));
        t.FieldByName(QStringLiteral("NFPROC_FK_USUARIO"))
            ->SetAsInteger(SqlText::IdDeTexto(m_dados.UsuarioLogadoID));
        t.FieldByName(QStringLiteral("NFPROD_COD_EVENTO"))->SetAsString(codigoEvento);
        if (!QDir().mkpath(pastaTemp))
            throw EErroGravacao(QStringLiteral("Não foi possível criar a pasta %1.").arg(pastaTemp));
        {
            // The inner block closes the file, and so flushes it, before CompactaArquivo reads it
            // by name. Without it the package could be made from an empty or partial file.
            QFile f(arquivo);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EErroGravacao(f.errorString());
            f.write(linha.toUtf8() + "\r\n");
        }
        QByteArray pacote;
        if (TQDUtils::CompactaArquivo(pacote, arquivo, pastaTemp + u'/', true))
            t.FieldByName(QStringLiteral("NFPROC_XML_EVENTO"))->SetAsBytes(pacote);
        t.Post();
        TRestEntityTarvelin entidade(m_amb.servidor, kTabelaProcessamento, kChaveProcessamento);
        if (existente > 0)
            entidade.atualizar(t, SqlText::Id(existente));
        else
            entidade.inserir(t);
        // The file is only a step towards the package. It is removed here and in the catch, so
        // neither a success nor a caught failure leaves it in the Temp folder.
        QFile::remove(arquivo);
    } catch (const std::exception& e) {
        tableNFProcessamento.Cancel();
        QFile::remove(arquivo);
        gravarLog(QStringLiteral("erro. ocorreu um erro ao gravar processamento ct-e, quando evento. ") +
                  mensagemDe(e));
        gravarLog(QStringLiteral("tentando gravar registro novamente."));
        return Desfecho::Falha;
    }
    return Desfecho::Avanca;
}

// Runs the whole pass and answers true when at least one batch was answered, even if filing failed
// afterwards. An unreadable NSU in an answer is thrown to the caller; the other failures seen here
// are logged and end the loop.
bool TConsultaDFe::getConsultaCTe() {
    bool respondida = false;
    NSUConsulta = 0;
    progresso(0, 100);
    DataInicioConsulta =
        tableConfigEmpresa.FieldByName(QStringLiteral("CONFIG_DATA_INICIO_CONSULTA"))->AsDateTime();
    const double lido = tableConfigEmpresa.FieldByName(QStringLiteral("CONFIG_UTL_NSU_CTE"))->AsFloat();
    gravarLog(QStringLiteral("NSU: ") + QString::number(lido, 'f', 0));
    // What the server held at the start: the re-read of the last documents never stores less.
    const quint64 inicial = lido > 0 ? static_cast<quint64>(lido) : 0;
    // Steps back 30 to read the last documents again: a stored 1000 starts at 970. With 30 or less
    // the pass starts from 0.
    if (inicial > 30) {
        NSUConsulta = inicial - 30;
        gravarLog(QStringLiteral("NSU ALTERADO: ") + QString::number(NSUConsulta));
    }
    // Set once, before the loop, and left unchanged as the NSU grows, so the floor holds for the
    // whole of a first pass. A stored NSU of 1 to 30 also starts at 0 and so has the floor.
    m_pisoData = NSUConsulta == 0;

    const QString cnpj = cnpjEmpresa();
    const QString interrupcao =
        QStringLiteral("Processo interrompido pelo usuário: ") + m_dados.UsuarioLogadoNome;
    bool continuar = true;
    while (continuar) {
        if (interrompida()) {
            gravarLog(interrupcao);
            break;
        }
        // Kept to see at the end of the round whether the batch moved the NSU; if it did not,
        // asking again would repeat the same question without end.
        const quint64 inicioDoLote = NSUConsulta;
        bool respondeu = false;
        try {
            respondeu = CTeConsulta.DistribuicaoDFePorUltNSU(SiglaParaCUF(m_dados.EmpresaAtivaUF), cnpj,
                                                             QString::number(NSUConsulta));
        } catch (const std::exception& e) {
            // The answer is still read after the exception, because the service's status tells
            // this case from a real error. Both end the pass, and the NSU stored after the
            // previous batch stands.
            const TRetDistDFeInt& ret = CTeConsulta.WebServices().DistribuicaoDFe.retDistDFeInt();
            if (ret.cStat == 656) {
                gravarLog(QStringLiteral("NENHUM DOCUMENTO CT-E LOCALIZADO PARA O DESTINATÁRIO."));
                gravarLog(QString::number(ret.cStat) + QStringLiteral(" - ") + ret.xMotivo);
            } else {
                gravarLog(mensagemDe(e));
            }
            break;
        }
        respondida = respondida || respondeu;
        bool falhou = false;
        bool parado = false;
        if (respondeu) {
            const TRetDistDFeInt& ret = CTeConsulta.WebServices().DistribuicaoDFe.retDistDFeInt();
            // 138 is the status for documents found; with another one this round stores its NSU
            // and is the last.
            continuar = ret.cStat == 138;
            if (!lerNSU(ret.maxNSU, MaxNSU))
                throw EConvertError(QStringLiteral("'%1' não é um NSU válido.").arg(ret.maxNSU));
            const int total = static_cast<int>(ret.docZip.size());
            progresso(0, total);
            gravarLog(QStringLiteral("nsu consultado. ") + QString::number(NSUConsulta) +
                      QStringLiteral(" maximo nsu. ") + QString::number(MaxNSU));
            if (ret.cStat == 138) {
                gravarLog(QStringLiteral("novo documento localizado com o nsu consultado."));
                int feitos = 0;
                for (const TdocZipCollectionItem& item : ret.docZip) {
                    progresso(++feitos, total);
                    if (interrompida()) {
                        gravarLog(interrupcao);
                        parado = true;
                        break;
                    }
                    quint64 nsuItem = 0;
                    const bool temNSU = !item.NSU.trimmed().isEmpty();
                    // Thrown out of the pass before the NSU of this batch is stored. Items already
                    // filed in it are met again by the next run, which finds their rows and
                    // updates them.
                    if (temNSU && !lerNSU(item.NSU, nsuItem))
                        throw EConvertError(QStringLiteral("'%1' não é um NSU válido.").arg(item.NSU));
                    Desfecho d = Desfecho::Avanca;
                    switch (item.schema) {
                    case TSchemaDFe::schresCTe:
                    case TSchemaDFe::schprocCTe:
                        d = ramoDocumentoCTe(item);
                        break;
                    case TSchemaDFe::schprocEventoCTe:
                        d = ramoEventoCTe(item);
                        break;
                    // A schema with no branch files nothing but counts as done, so the NSU goes
                    // past it and it cannot hold up the pass.
                    default:
                        break;
                    }
                    // With items 101, 102 and 103, a failure on 102 leaves NSUConsulta at 101 and
                    // 103 is not tried. Going on to 103 would carry the NSU over the document that
                    // was not filed.
                    if (d == Desfecho::Falha) {
                        // The running NSU stays on the last document filed: the next run asks for
                        // this one again.
                        falhou = true;
                        break;
                    }
                    // The NSU only grows, whatever the order of the items, and an item without one
                    // leaves it where it is. Discarded items count as passed, like filed ones.
                    if (temNSU && nsuItem > NSUConsulta)
                        NSUConsulta = nsuItem;
                }
            }
        }
        // Reached after failures and stops too, so the work done so far is recorded. With 1000
        // stored and a start at 970, a halt at 985 stores 1000 again; the next run starts at 970
        // once more and still meets what was left after 985.
        gravarUltNSUCTe(std::max(NSUConsulta, inicial));
        progresso(0, 0);
        // A stop goes round once more so that the batch start sees it; a failed filing, an answer
        // with nothing new or a batch that moved nothing ends the pass.
        continuar = parado || (continuar && !falhou && MaxNSU > NSUConsulta && NSUConsulta > inicioDoLote);
    }
    return respondida;
}
