/*
 * Draws protocols, sends lots of documents to the archive and reads back the lists about them.
 * carregaArquivo turns chosen files into ArquivoLote rows, and EnviaLote writes them under a
 * protocol such as GeraProtocolo returns. Writing goes from parent to child, LOTES_DOC, then
 * LOTES_DEPARTAMENTO, then LOTES_ARQUIVOS, because each row carries the id of the one above it.
 * The Situacao of each ArquivoLote is the memory between attempts: calling EnviaLote again with
 * the same protocol and list skips the rows marked "C" and reuses the lot and department rows
 * already stored.
 */
#include "Edocumentos.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "QDUtils.h"
#include "RelatorioServidor.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// The server's column of a chosen file's name in the lot being prepared holds this many characters.
constexpr int tamanhoNomeArquivo = 50;
// Pauses between files, so that the server is not flooded.
constexpr int pausaEnvioMs = 500;

// Shared by getLotes, which lists lots, and EnviaLote, which appends one. A change to a column
// here therefore affects both reading and writing.
void declararLote(TFDMemTable& t) {
    using F = TFieldType;
    Cadastro::declarar(t, {{QStringLiteral("LTSDOC_ID"), F::ftInteger},
                           {QStringLiteral("LTSDOC_FK_PROTOCOLO"), F::ftString},
                           {QStringLiteral("LTSDOC_DATA_POSTAGEM"), F::ftDateTime},
                           {QStringLiteral("LTSDOC_ID_EMP_TARV"), F::ftInteger},
                           {QStringLiteral("LTSDOC_ID_USU_TARV"), F::ftInteger},
                           {QStringLiteral("LTSDOC_NOME_USU_TARV"), F::ftString},
                           {QStringLiteral("LTSDOC_SITUACAO"), F::ftString},
                           {QStringLiteral("LTSDOC_HASH"), F::ftString},
                           {QStringLiteral("LTSDOC_DATA_RECEBIMENTO"), F::ftDateTime},
                           {QStringLiteral("LTSDOC_USU_VESK"), F::ftString}});
}

void declararDepartamentoLote(TFDMemTable& t) {
    using F = TFieldType;
    Cadastro::declarar(t, {{QStringLiteral("LTDEP_ID"), F::ftInteger},
                           {QStringLiteral("LTDEP_FK_LOES"), F::ftInteger},
                           {QStringLiteral("LTDEP_FK_DEP"), F::ftInteger}});
}

// ARQ_ARQUIVO is declared as a blob because EnviaLote stores the file's raw bytes in it with
// SetAsBytes; a text column would not suit arbitrary bytes.
void declararArquivo(TFDMemTable& t) {
    using F = TFieldType;
    Cadastro::declarar(t, {{QStringLiteral("ARQ_ID"), F::ftInteger},
                           {QStringLiteral("ARQ_FK_LOTES_DEP"), F::ftInteger},
                           {QStringLiteral("ARQ_NOME_ARQUIVO"), F::ftString},
                           {QStringLiteral("ARQ_EXT_ARQUIVO"), F::ftString},
                           {QStringLiteral("ARQ_ARQUIVO"), F::ftBlob},
                           {QStringLiteral("ARQ_DATA_CONFIRMACAO"), F::ftDateTime},
                           {QStringLiteral("ARQ_USUARIO_VESK"), F::ftString}});
}

// The first row's id of a read, 0 when none came.
qint64 primeiroId(TFDMemTable& t, const QString& campo) {
    // A table that is not open counts as one without rows. Callers read the 0 as "not there yet"
    // and go on to create the row.
    if (!t.Active() || t.IsEmpty())
        return 0;
    t.First();
    const TField* f = t.FindField(campo);
    return f && !f->IsNull() ? f->AsLargeInt() : 0;
}

// A new id of an archive sequence; EErroGravacao when none came, so nothing is written with it.
qint64 novoId(TRestEntityTarvelin& entidade, const QString& sequencia) {
    const int id = entidade.getID(sequencia);
    if (id <= 0)
        throw EErroGravacao(QStringLiteral("Não foi possível obter um novo código em %1.").arg(sequencia));
    return id;
}

} // namespace

Edocumentos::Edocumentos(TRestServerConfig servidor, TDadosBasico dados, Relogio agora, Pausa pausa)
    : m_servidor(std::move(servidor))
    , m_dados(std::move(dados))
    , m_agora(std::move(agora))
    , m_pausa(std::move(pausa)) {
    // Calling an empty std::function throws std::bad_function_call, so both callbacks get a
    // default here and the other methods can call them without a test. Without a given pause the
    // files follow one another directly.
    if (!m_agora)
        m_agora = [] { return QDateTime::currentDateTime(); };
    if (!m_pausa)
        m_pausa = [](int) {};
}

QString Edocumentos::protocolo(const QDate& dia, qint64 sequencia) {
    if (sequencia < 0 || !dia.isValid())
        return QString();
    // For 5 March 2024 and sequence 42 the base is "05032024" followed by "0000042", fifteen
    // digits in all; the two check digits bring it to seventeen.
    const QString base = dia.toString(QStringLiteral("ddMMyyyy")) +
                         TQDUtils::FormataTexto(QString::number(sequencia), 7, u'0', false);
    const QString d1 = TQDUtils::Modulo11(base, 9, false);
    // The second digit is computed over the base with the first digit already appended, so the two
    // calls cannot be swapped or merged.
    const QString d2 = TQDUtils::Modulo11(base + d1, 9, false);
    return base + d1 + d2;
}

QString Edocumentos::GeraProtocolo() const {
    try {
        TFDMemTable tabela;
        Cadastro::declarar(tabela, {{QStringLiteral("PROT_NUMERO"), TFieldType::ftString},
                                    {QStringLiteral("PROT_DATA"), TFieldType::ftDateTime}});
        TRestEntityTarvelin entidade(m_servidor, QStringLiteral("PROTOCOLO"), QStringLiteral("PROT_NUMERO"),
                                     true);
        // The condition is never true, so no stored protocol comes back and the table handed to
        // put holds just the row appended below.
        entidade.ler(tabela, QStringLiteral("SELECT P.* FROM dbo.PROTOCOLO P WHERE 1=2 "));
        // One reading of the clock: a protocol drawn at midnight cannot mix two days.
        const QDateTime agora = m_agora();
        const int n = entidade.getID(QStringLiteral("GERA_ID_PROTOCOLO"));
        // A negative sequence value gives an empty number, and the method then leaves before
        // anything is written.
        const QString numero = protocolo(agora.date(), n);
        if (numero.isEmpty())
            return QString();
        tabela.Append();
        tabela.FieldByName(QStringLiteral("PROT_NUMERO"))->SetAsString(numero);
        tabela.FieldByName(QStringLiteral("PROT_DATA"))->SetAsDateTime(agora);
        tabela.Post();
        // The number is handed out only once the server has accepted its row, so a caller never
        // receives a protocol known to be unrecorded.
        return TRestEntityTarvelin::Sucesso(entidade.put(tabela)) ? numero : QString();
    } catch (const std::exception& e) {
        // The window shows its own refusal; the cause is kept.
        m_servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("EDocumentos.GeraProtocolo"),
                                   mensagemDe(e));
        return QString();
    }
}

QString Edocumentos::sqlLotes(const TDadosBasico& dados, const FiltroLotes& filtro) {
    QString sql =
        QStringLiteral("SELECT L.* FROM TRAMOS.dbo.LOTES_DOC L WHERE      L.LTSDOC_ID_EMP_TARV = ") +
        SqlText::Id(SqlText::IdDeTexto(dados.EmpresaAtivaID)) + u' ';
    // Without the right to see all files, the user gets only the lots posted under their own id;
    // with it, every lot of the active company can be listed.
    if (!dados.UsuarioLogadoVisuArquivos)
        sql += QStringLiteral(" AND L.LTSDOC_ID_USU_TARV = ") +
               SqlText::QuotedStr(SqlText::Id(SqlText::IdDeTexto(dados.UsuarioLogadoID)));
    // A text of blanks counts as no text, so the period then applies even when the protocol field
    // is chosen. A user-name search keeps the period and adds the name to it.
    const bool comTexto = !filtro.texto.trimmed().isEmpty();
    // A protocol is unique: searching one looks through every date.
    if (!comTexto || filtro.campo == 1)
        sql += QStringLiteral(" AND LTSDOC_DATA_POSTAGEM BETWEEN ") +
               SqlText::QuotedStr(filtro.de.toString(QStringLiteral("dd.MM.yyyy")) +
                                  QStringLiteral(" 00:00:00")) +
               QStringLiteral(" AND ") +
               SqlText::QuotedStr(filtro.ate.toString(QStringLiteral("dd.MM.yyyy")) +
                                  QStringLiteral(" 23:59:59"));
    if (comTexto)
        sql += (filtro.campo == 0 ? QStringLiteral(" AND LTSDOC_FK_PROTOCOLO LIKE ")
                                  : QStringLiteral(" AND LTSDOC_NOME_USU_TARV LIKE ")) +
               SqlText::LikeContains(filtro.texto);
    // Any value other than 1 or 2 adds no condition, so pending and received lots are listed
    // together.
    if (filtro.situacao == 1)
        sql += QStringLiteral(" AND LTSDOC_SITUACAO = ") + SqlText::QuotedStr(QStringLiteral("P"));
    else if (filtro.situacao == 2)
        sql += QStringLiteral(" AND LTSDOC_SITUACAO = ") + SqlText::QuotedStr(QStringLiteral("R"));
    return sql + QStringLiteral(" ORDER BY LTSDOC_DATA_POSTAGEM");
}

TFDMemTable Edocumentos::getLotes(const FiltroLotes& filtro) const {
    TFDMemTable t;
    declararLote(t);
    Cadastro::lerLista(m_servidor, t, sqlLotes(m_dados, filtro));
    return t;
}

TFDMemTable Edocumentos::getArquivosLote(qint64 lote) const {
    TFDMemTable t;
    using F = TFieldType;
    Cadastro::declarar(t, {{QStringLiteral("ARQ_ID"), F::ftInteger},
                           {QStringLiteral("ARQ_DATA_CONFIRMACAO"), F::ftDateTime},
                           {QStringLiteral("ARQ_EXT_ARQUIVO"), F::ftString},
                           {QStringLiteral("ARQ_NOME_ARQUIVO"), F::ftString},
                           {QStringLiteral("ARQ_USUARIO_VESK"), F::ftString},
                           {QStringLiteral("DEP_DESCRICAO"), F::ftString},
                           {QStringLiteral("LTDEP_FK_LOES"), F::ftInteger},
                           {QStringLiteral("DEP_ID"), F::ftInteger}});
    TRestEntityTarvelin entidade(m_servidor, QStringLiteral("LOTES_ARQUIVOS"), QStringLiteral("ARQ_ID"));
    // The joins go from the file to its department row in the lot, and from there to the
    // department for its description. They are inner joins, so a file lacking either row does not
    // appear. The blob column is left out of the selection to avoid carrying every document just
    // to show a list.
    entidade.ler(
        t, QStringLiteral("SELECT     A.ARQ_ID,A.ARQ_DATA_CONFIRMACAO,A.ARQ_EXT_ARQUIVO,A.ARQ_NOME_ARQUIVO,"
                          "A.ARQ_USUARIO_VESK,    T.DEP_DESCRICAO,D.LTDEP_FK_LOES,T.DEP_ID FROM "
                          "TRAMOS.dbo.LOTES_ARQUIVOS A INNER JOIN TRAMOS.dbo.LOTES_DEPARTAMENTO D "
                          "ON(D.LTDEP_ID = A.ARQ_FK_LOTES_DEP) INNER JOIN TRAMOS.dbo.DEPARTAMENTO T "
                          "ON(T.DEP_ID = D.LTDEP_FK_DEP) WHERE D.LTDEP_FK_LOES = ") +
               SqlText::Id(lote) + QStringLiteral(" ORDER BY D.LTDEP_FK_DEP "));
    return t;
}

TFDMemTable Edocumentos::getDepartamentos() const {
    TFDMemTable t;
    Cadastro::declarar(t, {{QStringLiteral("DEP_ID"), TFieldType::ftInteger},
                           {QStringLiteral("DEP_DESCRICAO"), TFieldType::ftString}});
    TRestEntityTarvelin entidade(m_servidor, QStringLiteral("DEPARTAMENTO"), QStringLiteral("DEP_ID"));
    entidade.ler(t, QStringLiteral("SELECT D.* FROM TRAMOS.dbo.DEPARTAMENTO D"));
    return t;
}

QString Edocumentos::filtroArquivos(qint64 idDepartamento) {
    const QStringList extensoes = idDepartamento == 2
                                      ? QStringList{QStringLiteral("OFX"), QStringLiteral("TXT"),
                                                    QStringLiteral("RET"), QStringLiteral("PDF")}
                                      : QStringList{QStringLiteral("PDF"), QStringLiteral("XML")};
    QStringList filtros;
    // Each extension becomes one entry, for example "Arquivo OFX *.OFX (*.OFX *.ofx)"; Qt takes
    // the patterns from the parentheses, and ";;" separates the entries of a file dialog's filter.
    for (const QString& e : extensoes)
        filtros << QStringLiteral("Arquivo %1 *.%1 (*.%1 *.%2)").arg(e, e.toLower());
    return filtros.join(QStringLiteral(";;"));
}

bool Edocumentos::extensaoAceita(const QString& extensao) {
    static const QStringList aceitas{QStringLiteral("PDF"), QStringLiteral("XML"), QStringLiteral("OFX"),
                                     QStringLiteral("TXT"), QStringLiteral("RET")};
    // The list is in upper case, so the given extension is raised first and "pdf" passes like
    // "PDF". It comes without a dot; ".pdf" would be refused.
    return aceitas.contains(extensao.toUpper());
}

std::optional<ArquivoLote> Edocumentos::carregaArquivo(const QString& caminho, qint64 idDepartamento,
                                                       const QString& departamento) {
    const QFileInfo info(caminho);
    // Tested before the file is opened, so a refused file is never read. suffix() gives the part
    // after the last dot: "nota.v2.pdf" counts as "pdf".
    if (!extensaoAceita(info.suffix()))
        return std::nullopt;
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Não foi possível ler o arquivo: ") + info.fileName());
    ArquivoLote a;
    a.Departamento = departamento;
    a.idDepartamento = idDepartamento;
    // Only the name travels; the folder is the user's business.
    a.NomeArquivo = info.fileName().toUpper().left(tamanhoNomeArquivo);
    // Taken from the path and not from NomeArquivo, because a name cut to 50 characters can lose
    // its ending.
    a.ExtensaoArquivo = info.suffix().toUpper();
    a.Arquivo = arquivo.readAll();
    // readAll has no way to report a failure and returns whatever it got, so without this test a
    // partly read file could be sent as if it were whole.
    if (arquivo.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Não foi possível ler o arquivo: ") + info.fileName());
    return a;
}

// Finds the row that ties a department to a lot, or creates it, and returns its id for
// ARQ_FK_LOTES_DEP. Because it looks before it inserts, EnviaLote may call it repeatedly for the
// same pair.
qint64 Edocumentos::departamentoDoLote(qint64 lote, qint64 idDepartamento) const {
    TFDMemTable t;
    declararDepartamentoLote(t);
    TRestEntityTarvelin entidade(m_servidor, QStringLiteral("LOTES_DEPARTAMENTO"), QStringLiteral("LTDEP_ID"),
                                 true);
    // A resend finds the rows its first attempt wrote, so a lot never names a department twice.
    entidade.ler(t, QStringLiteral("SELECT D.* FROM dbo.LOTES_DEPARTAMENTO D WHERE LTDEP_FK_LOES = ") +
                        SqlText::Id(lote) + QStringLiteral(" AND LTDEP_FK_DEP = ") +
                        SqlText::Id(idDepartamento));
    if (const qint64 existente = primeiroId(t, QStringLiteral("LTDEP_ID")); existente != 0)
        return existente;
    // Reached only when the read brought no row, so the record appended below is the only one in
    // the table passed to inserir. If no id can be drawn, novoId throws before anything is
    // appended.
    const qint64 id = novoId(entidade, QStringLiteral("GERA_ID_LOTES_DEP"));
    t.Append();
    t.FieldByName(QStringLiteral("LTDEP_ID"))->SetValue(static_cast<qlonglong>(id));
    t.FieldByName(QStringLiteral("LTDEP_FK_LOES"))->SetValue(static_cast<qlonglong>(lote));
    t.FieldByName(QStringLiteral("LTDEP_FK_DEP"))->SetValue(static_cast<qlonglong>(idDepartamento));
    t.Post();
    entidade.inserir(t);
    return id;
}

bool Edocumentos::EnviaLote(const QString& protocolo, const QDateTime& postagem, QList<ArquivoLote>& arquivos,
                            const Progresso& progresso, const PedidoDeParada& parada) const {
    // An empty list must leave here, since the code below takes its first department from
    // arquivos.first(). An empty protocol is what GeraProtocolo returns on failure, and no lot may
    // be written under it.
    if (arquivos.isEmpty() || protocolo.isEmpty())
        return false;
    bool resultado = true;
    try {
        qint64 lote = 0;
        {
            TFDMemTable t;
            declararLote(t);
            TRestEntityTarvelin entidade(m_servidor, QStringLiteral("LOTES_DOC"), QStringLiteral("LTSDOC_ID"),
                                         true);
            entidade.ler(t, QStringLiteral("SELECT L.* FROM dbo.LOTES_DOC L WHERE LTSDOC_FK_PROTOCOLO = ") +
                                SqlText::QuotedStr(protocolo));
            lote = primeiroId(t, QStringLiteral("LTSDOC_ID"));
            // On a resend the stored lot is kept as it is: `postagem`, the user and the hash are
            // used only when the row is first created.
            if (lote == 0) {
                lote = novoId(entidade, QStringLiteral("GERA_ID_LOTES_DOC"));
                // The new id has to be drawn first, because it enters both arguments. For lot 7
                // the text is the CNPJ without punctuation, then "7", then the protocol, while the
                // last argument is the protocol followed by "7".
                const QString texto = TQDUtils::RemoveCaracter(m_dados.EmpresaAtivaCNPJ, {u'.', u'/', u'-'}) +
                                      QString::number(lote) + protocolo;
                const QString hash =
                    TQDUtils::Criptografia(QStringLiteral("E"), texto, protocolo + QString::number(lote));
                t.Append();
                t.FieldByName(QStringLiteral("LTSDOC_ID"))->SetValue(static_cast<qlonglong>(lote));
                t.FieldByName(QStringLiteral("LTSDOC_DATA_POSTAGEM"))->SetAsDateTime(postagem);
                t.FieldByName(QStringLiteral("LTSDOC_FK_PROTOCOLO"))->SetAsString(protocolo);
                t.FieldByName(QStringLiteral("LTSDOC_ID_USU_TARV"))
                    ->SetValue(static_cast<qlonglong>(SqlText::IdDeTexto(m_dados.UsuarioLogadoID)));
                t.FieldByName(QStringLiteral("LTSDOC_NOME_USU_TARV"))->SetAsString(m_dados.UsuarioLogadoNome);
                t.FieldByName(QStringLiteral("LTSDOC_ID_EMP_TARV"))
                    ->SetValue(static_cast<qlonglong>(SqlText::IdDeTexto(m_dados.EmpresaAtivaID)));
                t.FieldByName(QStringLiteral("LTSDOC_SITUACAO"))->SetAsString(QStringLiteral("P"));
                t.FieldByName(QStringLiteral("LTSDOC_HASH"))->SetAsString(hash);
                t.Post();
                entidade.inserir(t);
            }
        }

        // These two variables remember the department row in use, so consecutive files of one
        // department need a single lookup. If the departments alternate, as in 1, 2, 1, the lookup
        // is repeated but finds the row written before.
        qint64 departamentoAtual = arquivos.first().idDepartamento;
        qint64 linhaDepartamento = departamentoDoLote(lote, departamentoAtual);
        const int total = int(arquivos.size());
        for (int i = 0; i < total; ++i) {
            ArquivoLote& a = arquivos[i];
            // A stop request has effect only when an unsent file is reached. If all the remaining
            // rows are already "C", the loop runs to its end and the result does not turn false
            // because of the request.
            const bool jaEnviado = a.Situacao == QLatin1String("C");
            // Stopped between files: the files not reached stay to be sent again into this lot.
            if (!jaEnviado && parada.pedido())
                return false;
            // Reported for files sent earlier too, so the position still reaches the total on a
            // resend. Line -1 with an empty state means that no row has changed yet.
            if (progresso)
                progresso(i + 1, total, -1, QString());
            if (jaEnviado)
                continue;
            // A file and its row go whole even when the window closes meanwhile.
            const tarefas::UnidadeIndivisivel unidade;
            if (a.idDepartamento != departamentoAtual) {
                departamentoAtual = a.idDepartamento;
                linhaDepartamento = departamentoDoLote(lote, departamentoAtual);
            }
            // Only EErroServidor is handled per file. Any other exception goes to the outer
            // handler and ends the sending, with this file keeping the state it had before.
            bool enviado = false;
            try {
                TFDMemTable t;
                declararArquivo(t);
                TRestEntityTarvelin entidade(m_servidor, QStringLiteral("LOTES_ARQUIVOS"),
                                             QStringLiteral("ARQ_ID"), true);
                // Brings no stored files, so the table given to put holds only the row of this
                // document.
                entidade.ler(t, QStringLiteral("SELECT A.* FROM dbo.LOTES_ARQUIVOS A WHERE 1 = 2"));
                const qint64 id = novoId(entidade, QStringLiteral("GERA_ID_LOTES_ARQ"));
                t.Append();
                t.FieldByName(QStringLiteral("ARQ_ID"))->SetValue(static_cast<qlonglong>(id));
                t.FieldByName(QStringLiteral("ARQ_FK_LOTES_DEP"))
                    ->SetValue(static_cast<qlonglong>(linhaDepartamento));
                t.FieldByName(QStringLiteral("ARQ_NOME_ARQUIVO"))->SetAsString(a.NomeArquivo);
                t.FieldByName(QStringLiteral("ARQ_EXT_ARQUIVO"))->SetAsString(a.ExtensaoArquivo);
                t.FieldByName(QStringLiteral("ARQ_ARQUIVO"))->SetAsBytes(a.Arquivo);
                t.Post();
                enviado = TRestEntityTarvelin::Sucesso(entidade.put(t));
            } catch (const EErroServidor& e) {
                // The file is marked as failed and the lot goes on with the next one.
                m_servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("EDocumentos.envio"),
                                           mensagemDe(e));
                enviado = false;
            }
            // Set before the second progress call, which passes on the row index and its new
            // state. An "F" makes the whole result false but stays eligible for the next attempt,
            // since only "C" is skipped.
            a.Situacao = enviado ? QStringLiteral("C") : QStringLiteral("F");
            if (!enviado)
                resultado = false;
            if (progresso)
                progresso(i + 1, total, i, a.Situacao);
            // After a stop request the wait is left out, so the loop gets to its next check
            // without delay.
            if (!parada.pedido())
                m_pausa(pausaEnvioMs);
        }
    } catch (const std::exception& e) {
        // Rows marked before the failure keep their "C" or "F", so a later call with the same
        // protocol and list can continue from there.
        m_servidor.log().registrar(NivelRegistro::Erro, QStringLiteral("EDocumentos.envio"), mensagemDe(e));
        return false;
    }
    return resultado;
}

QString Edocumentos::nomeRecibo(qint64 lote) {
    // Drawn once and used twice, as the last argument of Criptografia and at the start of the text
    // given to geraMD5. Two separate draws would leave the halves of the name unrelated.
    const QString r = RelatorioServidor::numeroAleatorio();
    return TQDUtils::Criptografia(QStringLiteral("E"), QStringLiteral("zgp"), r) +
           TQDUtils::geraMD5(r + QString::number(lote));
}

QString Edocumentos::nomeDocumento(qint64 lote) {
    // The lot's number closes the name in plain digits, so for lot 12 it begins with "dc" and ends
    // in "12"; nomeRecibo puts the number only into its MD5 part.
    return QStringLiteral("dc") + RelatorioServidor::numeroAleatorio() + QString::number(lote);
}
