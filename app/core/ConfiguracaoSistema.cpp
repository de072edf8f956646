/*
 * Reads and saves a company's row in CONFIGURACAO and keeps its folder lists, one database table
 * per list. Both parts declare the fields of a TFDMemTable first, then let TRestEntityTarvelin or
 * the Cadastro helpers exchange rows with the server. The configuration row is keyed by the
 * company's own id, while folder rows have a key of their own. One set of names, picked by Lista,
 * lets the same code serve every list. A save needs the Configuracao of an earlier carregar,
 * because the counters are compared with it. Nothing is kept between calls, and failures leave as
 * exceptions.
 */
#include "ConfiguracaoSistema.h"

#include "CadastroServidor.h"
#include "Exception.h"
#include "Rest.Entity.Tarvelin.h"
#include "SqlText.h"
#include "TFDMemTable.h"

#include <cmath>

namespace ConfiguracaoSistema {

namespace {

using T = TFieldType;

// The names one list needs for its statements and field look-ups. Column names follow no common
// pattern, so each is spelled out. A list without a user column has an empty text there, not a
// null pointer, because the code tests its first character.
struct DefinicaoLista {
    const char* tabela;
    const char* chave;
    const char* sequencia;
    const char* empresa;
    const char* pasta;
    const char* usuario; // empty for the lists that keep no user
    const char* adicao;
    const char* duplicada;
};

// The entries stand in the order of the enum Lista, whose value is the index: Lista::NFeSaida is 2
// and gives CONFIGURACAO_NFE_SAIDA_DIR. There is no range check, so a new enumerator needs its
// entry at the same position. The array is static, which keeps the returned reference valid after
// the call.
const DefinicaoLista& definicao(Lista lista) {
    static const DefinicaoLista listas[] = {
        {"CONFIGURACAO_DIR_NFE", "CFDIRNFE_ID", "GERA_ID_CONFIG_DIR_NFE", "CFDIRNFE_FK_EMP", "CFDIRNFE_DIR",
         "CFDIRNFE_FK_USUARIO", "gravando local de cópia xml NF-e. aguarde...",
         "Local informado já está na lista de copia xml NF-e."},
        {"CONFIGURACAO_DIR_CTE", "CFDIRCTE_ID", "GERA_ID_CONFIG_DIR_CTE", "CFDIRCTE_FK_EMP", "CFDIRCTE_DIR",
         "CFDIRCTE_FK_USUARIO", "gravando local de cópia xml NF-e. aguarde...",
         "Local informado já está na lista de copia xml CT-e."},
        {"CONFIGURACAO_NFE_SAIDA_DIR", "CFGDIRNFESAIDA_ID", "GERA_ID_CONFIG_DIR_SAIDA",
         "CFGDIRNFESAIDA_FK_EMPRESA", "CFGDIRNFESAIDA_DIR", "", "gravando local busca nf-e saida. aguarde...",
         "Local informado já está na lista de diretório de busca NF-e Saída."},
        {"CONFIGURACAO_DIR_CTE_SAIDA", "CFGDIRCTESAIDA_ID", "GERA_ID_CONFIG_DIR_CTE_SAIDA",
         "CFGDIRCTESAIDA_FK_EMPRESA", "CFGDIRCTESAIDA_DIRETORIO", "",
         "gravando local de busca ct-e saida. aguarde...",
         "Local informado já está na lista de diretório de busca CT-e Saída."},
        {"CONFIGURACAO_DIR_SERVICOS", "CFGDIRSERV_ID", "GERA_ID_CONFIG_DIR_SAIDA_SERV",
         "CFGDIRSERV_FK_EMPRESA", "CFGDIRSERV_DIRETORIO", "", "gravando local de busca serviços. aguarde...",
         "Local informado já está na lista de diretório de busca Serviços."},
    };
    return listas[static_cast<int>(lista)];
}

// The messages hold accented letters, so the literals are decoded as UTF-8; the table and column
// names pass through unchanged.
QString q(const char* texto) {
    return QString::fromUtf8(texto);
}

// The user field exists only for the lists that name one, so whoever fills a row must make the
// same test before setting it.
void declararLista(TFDMemTable& t, const DefinicaoLista& d) {
    if (*d.usuario)
        Cadastro::declarar(t, {{q(d.chave), T::ftInteger},
                               {q(d.empresa), T::ftInteger},
                               {q(d.pasta)},
                               {q(d.usuario), T::ftInteger}});
    else
        Cadastro::declarar(t, {{q(d.chave), T::ftInteger}, {q(d.empresa), T::ftInteger}, {q(d.pasta)}});
}

// This one list feeds both the fields declared by declararConfiguracao and the SELECT built by
// ler. A column added here is declared and read at once, but as text unless declararConfiguracao
// gives it another type.
const char* const colunasConfiguracao[] = {"CONFIG_FK_EMP",
                                           "CONFIG_USAR_CAPICOM",
                                           "CONFIG_AMBIENTE_WEBSERVICE",
                                           "CONFIG_ULT_NSU",
                                           "CONFIG_UTL_NSU_CTE",
                                           "CONFIG_LOCAL_NFSAIDA",
                                           "CONFIG_LOCAL_CTESAIDA",
                                           "CONFIG_LOCAL_NFSERVICOS",
                                           "CONFIG_USAR_CENTRO_CUSTO",
                                           "CONFIG_TIPO_CENTRO_CUSTO",
                                           "CONFIG_FK_USUARIO",
                                           "CONFIG_RELACAO_PROD_DESC",
                                           "CONFIG_USA_CERTIF_BD",
                                           "CONFIG_PROXY_PORTA",
                                           "CONFIG_INTERVALO_CONSUL",
                                           "CONFIG_DATA_INICIO_CONSULTA",
                                           "CONFIG_NAO_EXIBIR_ESTOQUE",
                                           "CONFIG_PATH_GRAVAR_XML_ENT",
                                           "CONFIG_REL_PROD_COD_FORNECEDOR"};

// Closing and clearing first lets the same table be declared again, as carregar does after a read
// that found nothing. The NSU counters are floating-point fields; a double holds whole numbers
// exactly up to 9007199254740992, so the 15 digits lerNsu accepts lose nothing.
void declararConfiguracao(TFDMemTable& t) {
    t.Close();
    t.FieldDefs().Clear();
    for (const char* c : colunasConfiguracao) {
        const QString nome = q(c);
        T tipo = T::ftString;
        if (nome == u"CONFIG_FK_EMP" || nome == u"CONFIG_FK_USUARIO" || nome == u"CONFIG_PROXY_PORTA" ||
            nome == u"CONFIG_INTERVALO_CONSUL")
            tipo = T::ftInteger;
        else if (nome == u"CONFIG_ULT_NSU" || nome == u"CONFIG_UTL_NSU_CTE")
            tipo = T::ftFloat;
        else if (nome == u"CONFIG_DATA_INICIO_CONSULTA")
            tipo = T::ftDateTime;
        t.FieldDefs().Add(nome, tipo);
    }
    t.CreateDataSet();
}

QString texto(TFDMemTable& t, const char* campo) {
    return t.FieldByName(q(campo))->AsString();
}

void definir(TFDMemTable& t, const char* campo, const QVariant& valor) {
    t.FieldByName(q(campo))->SetValue(valor);
}

// Flags are stored as "S" or "N". The readers compare with exactly "S", so an empty or different
// value reads as false.
QString sn(bool v) {
    return v ? QStringLiteral("S") : QStringLiteral("N");
}

// Returns whether the company has a row and leaves the table on it. A row whose company id is not
// positive counts as none, so a non-empty table alone is not enough.
bool ler(const TRestServerConfig& servidor, qint64 empresa, TFDMemTable& t) {
    declararConfiguracao(t);
    TRestEntityTarvelin entidade(servidor, QStringLiteral("CONFIGURACAO"), QStringLiteral("CONFIG_FK_EMP"));
    QStringList colunas;
    for (const char* c : colunasConfiguracao)
        colunas << QStringLiteral("C.") + q(c);
    entidade.ler(t, QStringLiteral("SELECT ") + colunas.join(QStringLiteral(", ")) +
                        QStringLiteral(" FROM dbo.CONFIGURACAO C WHERE C.CONFIG_FK_EMP = ") +
                        SqlText::Id(empresa));
    t.First();
    return !t.IsEmpty() && t.FieldByName(QStringLiteral("CONFIG_FK_EMP"))->AsLargeInt() > 0;
}

} // namespace

// Reads the row and, when there is none, inserts one with defaults and reads again. The second
// read makes the result what the server holds, including the columns not set here, instead of the
// local copy.
Configuracao carregar(const TRestServerConfig& servidor, qint64 empresa, qint64 usuario) {
    Configuracao c;
    TFDMemTable t;
    if (!ler(servidor, empresa, t)) {
        // The failed read may have left a row without a valid id, so the table is declared anew
        // and the default row is the only one sent.
        declararConfiguracao(t);
        t.Append();
        // The key is the company's id, not a number from a sequence, so it must be set before the
        // insert.
        definir(t, "CONFIG_FK_EMP", empresa);
        definir(t, "CONFIG_USAR_CAPICOM", QStringLiteral("N"));
        definir(t, "CONFIG_USAR_CENTRO_CUSTO", QStringLiteral("N"));
        definir(t, "CONFIG_AMBIENTE_WEBSERVICE", QStringLiteral("H"));
        definir(t, "CONFIG_ULT_NSU", 0.0);
        definir(t, "CONFIG_UTL_NSU_CTE", 0.0);
        definir(t, "CONFIG_FK_USUARIO", usuario);
        definir(t, "CONFIG_RELACAO_PROD_DESC", QStringLiteral("N"));
        t.Post();
        TRestEntityTarvelin entidade(servidor, QStringLiteral("CONFIGURACAO"),
                                     QStringLiteral("CONFIG_FK_EMP"));
        entidade.inserir(t);
        c.criada = true;
        if (!ler(servidor, empresa, t))
            throw EErroLeitura(
                QStringLiteral("A configuração da empresa não foi encontrada após ser criada."));
    }
    c.capicom = texto(t, "CONFIG_USAR_CAPICOM") == u"S";
    c.producao = texto(t, "CONFIG_AMBIENTE_WEBSERVICE") == u"P";
    // The counter arrives as a floating-point value; rounding to the nearest whole number keeps a
    // value such as 122.9999999 from becoming 122.
    c.nsuNFe = std::llround(t.FieldByName(QStringLiteral("CONFIG_ULT_NSU"))->AsFloat());
    c.nsuCTe = std::llround(t.FieldByName(QStringLiteral("CONFIG_UTL_NSU_CTE"))->AsFloat());
    c.centroCusto = texto(t, "CONFIG_USAR_CENTRO_CUSTO") == u"S";
    c.tipoCentroCusto = texto(t, "CONFIG_TIPO_CENTRO_CUSTO");
    c.relacaoDescricao = texto(t, "CONFIG_RELACAO_PROD_DESC") == u"S";
    c.certificadoBanco = texto(t, "CONFIG_USA_CERTIF_BD") == u"S";
    // A null date leaves dataInicio without a value, which the window can tell from a real date;
    // the time of day is dropped.
    if (TField* data = t.FieldByName(QStringLiteral("CONFIG_DATA_INICIO_CONSULTA")); !data->IsNull())
        c.dataInicio = data->AsDateTime().date();
    c.naoExibirEstoque = texto(t, "CONFIG_NAO_EXIBIR_ESTOQUE") == u"S";
    c.pastaFornecedor = texto(t, "CONFIG_PATH_GRAVAR_XML_ENT");
    c.relacaoCodigoFornecedor = texto(t, "CONFIG_REL_PROD_COD_FORNECEDOR") == u"S";
    return c;
}

// Surrounding spaces are ignored and leading zeros count towards the length: " 000123 " has six
// digits and gives 123. "-5", "1.5" and a text of 16 digits are refused with the name of the field
// in the message.
qint64 lerNsu(const QString& texto, const QString& campo) {
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return 0;
    bool soDigitos = t.size() <= digitosNsu;
    // The comparison admits only 0 to 9; QChar::isDigit would also accept the digits of other
    // scripts.
    for (const QChar ch : t)
        soDigitos = soDigitos && ch >= u'0' && ch <= u'9';
    if (!soDigitos)
        throw Exception(QStringLiteral("Erro. O campo %1 aceita apenas números inteiros de até %2 dígitos.")
                            .arg(campo)
                            .arg(digitosNsu));
    // Fifteen digits always fit in a qint64, so the conversion cannot overflow.
    return t.toLongLong();
}

Ativa gravar(const TRestServerConfig& servidor, qint64 empresa, qint64 usuario, const Valores& v,
             const Configuracao& lida) {
    // Every value is checked before anything is written.
    const qint64 nsuNFe = lerNsu(v.nsuNFe, QStringLiteral("Ultimo NSU NF-e"));
    const qint64 nsuCTe = lerNsu(v.nsuCTe, QStringLiteral("Ultimo NSU CT-e"));
    // A folder of blanks only is stored as empty. Any other text is kept as typed, outer spaces
    // included, and those count towards the length limit.
    const QString pasta = v.pastaFornecedor.trimmed().isEmpty() ? QString() : v.pastaFornecedor;
    Cadastro::exigirTamanho(pasta, tamanhoCaminho, QStringLiteral("diretório xml por fornecedor"));

    TFDMemTable t;
    declararConfiguracao(t);
    // The function that fills the row captures the checked values by reference, so it may only run
    // while this call lasts.
    Cadastro::atualizar(
        servidor, t, QStringLiteral("CONFIGURACAO"), QStringLiteral("CONFIG_FK_EMP"), empresa,
        [&](TFDMemTable& r) {
            definir(r, "CONFIG_USAR_CAPICOM", sn(v.capicom));
            definir(r, "CONFIG_AMBIENTE_WEBSERVICE", v.producao ? QStringLiteral("P") : QStringLiteral("H"));
            // A counter the user left alone keeps what the server holds now.
            if (nsuNFe != lida.nsuNFe)
                definir(r, "CONFIG_ULT_NSU", static_cast<double>(nsuNFe));
            // With 500 loaded, a field still showing 500 writes nothing, while a cleared field
            // reads as 0, differs from 500 and resets the counter.
            if (nsuCTe != lida.nsuCTe)
                definir(r, "CONFIG_UTL_NSU_CTE", static_cast<double>(nsuCTe));
            definir(r, "CONFIG_USAR_CENTRO_CUSTO", sn(v.centroCusto));
            // One of the two letters is written on each save, so a row that had no cost centre
            // type gets one.
            definir(r, "CONFIG_TIPO_CENTRO_CUSTO",
                    v.centroCustoValor ? QStringLiteral("V") : QStringLiteral("P"));
            definir(r, "CONFIG_FK_USUARIO", usuario);
            definir(r, "CONFIG_RELACAO_PROD_DESC", sn(v.relacaoDescricao));
            definir(r, "CONFIG_USA_CERTIF_BD", sn(v.certificadoBanco));
            // Neither Valores nor Configuracao carries the port or the interval; each save sets
            // both to zero.
            definir(r, "CONFIG_PROXY_PORTA", 0);
            definir(r, "CONFIG_INTERVALO_CONSUL", 0);
            if (v.dataInicio)
                definir(r, "CONFIG_DATA_INICIO_CONSULTA", QDateTime(*v.dataInicio, QTime(0, 0)));
            definir(r, "CONFIG_NAO_EXIBIR_ESTOQUE", sn(v.naoExibirEstoque));
            definir(r, "CONFIG_PATH_GRAVAR_XML_ENT", pasta);
            definir(r, "CONFIG_REL_PROD_COD_FORNECEDOR", sn(v.relacaoCodigoFornecedor));
        });

    // The answer comes from a fresh read, so the login record gets what the server holds, not what
    // was sent. An error raised from here on comes after the update, so it does not mean that the
    // old values are still stored.
    TFDMemTable lido;
    if (!ler(servidor, empresa, lido))
        throw EErroLeitura(QStringLiteral("A configuração gravada não foi encontrada."));
    return {texto(lido, "CONFIG_AMBIENTE_WEBSERVICE"), texto(lido, "CONFIG_USAR_CAPICOM") == u"S",
            texto(lido, "CONFIG_USAR_CENTRO_CUSTO") == u"S", texto(lido, "CONFIG_TIPO_CENTRO_CUSTO")};
}

QString textoAdicao(Lista lista) {
    return q(definicao(lista).adicao);
}

QString mensagemDuplicada(Lista lista) {
    return q(definicao(lista).duplicada);
}

QList<Pasta> lerPastas(const TRestServerConfig& servidor, Lista lista, qint64 empresa) {
    const DefinicaoLista& d = definicao(lista);
    TFDMemTable t;
    declararLista(t, d);
    TRestEntityTarvelin entidade(servidor, QString(), QString());
    // For Lista::CopiaNFe and company 7 the text ends in "FROM dbo.CONFIGURACAO_DIR_NFE C WHERE
    // C.CFDIRNFE_FK_EMP = " followed by the id.
    entidade.ler(t, QStringLiteral("SELECT * FROM dbo.%1 C WHERE C.%2 = ").arg(q(d.tabela), q(d.empresa)) +
                        SqlText::Id(empresa));
    QList<Pasta> pastas;
    for (t.First(); !t.Eof(); t.Next())
        if (const qint64 id = t.FieldByName(q(d.chave))->AsLargeInt(); id > 0)
            pastas.append({id, t.FieldByName(q(d.pasta))->AsString()});
    return pastas;
}

// The checks run from cheapest to dearest: the text first, then the list read from the server,
// then the insert.
void adicionarPasta(const TRestServerConfig& servidor, Lista lista, qint64 empresa, qint64 usuario,
                    const QString& caminho) {
    const DefinicaoLista& d = definicao(lista);
    const QString pasta = caminho.trimmed();
    if (pasta.isEmpty())
        throw Exception(QStringLiteral("Informe o local do diretório antes de gravar!"));
    Cadastro::exigirTamanho(pasta, tamanhoCaminho, QStringLiteral("Diretório"));
    // The match is exact and case-sensitive, so "C:\Notas" and "c:\notas" are two entries. Only
    // this list of this company is searched; another list may hold the same folder.
    for (const Pasta& p : lerPastas(servidor, lista, empresa))
        if (p.caminho == pasta)
            throw Exception(q(d.duplicada));
    TFDMemTable t;
    declararLista(t, d);
    // The function sets no key; its column and the sequence are handed to Cadastro::inserir by
    // name.
    Cadastro::inserir(servidor, t, q(d.tabela), q(d.chave), q(d.sequencia), [&](TFDMemTable& r) {
        definir(r, d.empresa, empresa);
        definir(r, d.pasta, pasta);
        if (*d.usuario)
            definir(r, d.usuario, usuario);
    });
}

void removerPasta(const TRestServerConfig& servidor, Lista lista, qint64 empresa, qint64 id) {
    const DefinicaoLista& d = definicao(lista);
    // An id that is not positive means no row is selected, and it is refused before any request.
    if (id <= 0)
        throw Exception(QStringLiteral("Não há dados para serem excluídos."));
    TFDMemTable t;
    declararLista(t, d);
    // Found by the company too, so a row of another company or list is never deleted.
    if (!Cadastro::excluir(
            servidor, t, q(d.tabela), q(d.chave),
            QStringLiteral("SELECT * FROM dbo.%1 C WHERE C.%2 = %3 AND C.%4 = %5")
                .arg(q(d.tabela), q(d.chave), SqlText::Id(id), q(d.empresa), SqlText::Id(empresa))))
        throw EErroGravacao(QStringLiteral("Erro. O diretório não pôde ser excluído."));
}

} // namespace ConfiguracaoSistema
