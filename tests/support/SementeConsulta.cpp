/*
 * Builds one SQL script as text, without touching a database. It inserts the user, then the fixed
 * event types, then the rows of each company in list order, with the company itself ahead of its
 * configuration and copy folders. Optional fields left empty become NULL or leave out a whole row,
 * which is how a test describes an incomplete registration.
 */
#include "SementeConsulta.h"

#include "QDUtils.h"
#include "SqlText.h"

namespace {

QString q(const QString& texto) {
    return SqlText::QuotedStr(texto);
}

// For optional columns: empty text is stored as NULL rather than as an empty string.
QString nuloOu(const QString& texto) {
    return texto.isEmpty() ? QStringLiteral("NULL") : q(texto);
}

} // namespace

QString sementeConsulta(const QList<EmpresaDaConsulta>& empresas, const UsuarioDaConsulta& usuario) {
    QString sql;
    sql += QStringLiteral(
               "INSERT INTO KV_USUARIO (KVUSU_ID, KVUSU_EMAIL, KVUSU_ADMIN, KVUSU_SITUACAO, KVUSU_NOME) "
               "VALUES (%1, %2, 'N', 'A', %3);\n")
               .arg(usuario.id)
               .arg(q(usuario.email), q(usuario.nome));
    // The event types whose ids the client writes without reading them.
    const QList<std::tuple<int, const char*, const char*>> tipos = {
        {184, "210200", "CONFIRMACAO DA OPERACAO"}, {185, "210210", "CIENCIA DA OPERACAO"},
        {186, "210220", "DESCONHECIMENTO"},         {187, "210240", "OPERACAO NAO REALIZADA"},
        {210, "610110", "DESACORDO CT-E"},          {226, "999999", "CT-E CONFIRMADO"}};
    // These texts are constants without apostrophes, so they can stand between plain quotes
    // without going through q().
    for (const auto& [id, codigo, descricao] : tipos)
        sql += QStringLiteral(
                   "INSERT INTO TIPO_EVENTOS (TPE_ID, TPE_CODIGO, TPE_DESCRICAO) VALUES (%1, '%2', '%3');\n")
                   .arg(id)
                   .arg(QLatin1String(codigo), QLatin1String(descricao));
    for (const EmpresaDaConsulta& e : empresas) {
        // arquivoGravado wins over the PFX and is stored byte for byte, without Base64, so damaged
        // content arrives unchanged. The PFX gets one Base64 pass here and is then written as a
        // hex literal: the bytes "abc" become "YWJj" and then X'59574a6a'. With both empty the
        // column is NULL.
        const QByteArray gravado = e.arquivoGravado.isEmpty() ? e.pfx.toBase64() : e.arquivoGravado;
        const QString arquivo = gravado.isEmpty()
                                    ? QStringLiteral("NULL")
                                    : QStringLiteral("X'%1'").arg(QString::fromLatin1(gravado.toHex()));
        // Enciphered under the company's own chaveSenha, so whatever reads the password back must
        // use that same key.
        const QString senha = e.senhaPfx.isEmpty()
                                  ? QStringLiteral("NULL")
                                  : q(TQDUtils::Criptografia(QStringLiteral("E"), e.senhaPfx, e.chaveSenha));
        // The id is filled in first and the texts together in a single call, so a "%5" inside a
        // company name is not mistaken for a placeholder.
        sql += QStringLiteral(
                   "INSERT INTO EMPRESA (EMP_ID, EMP_RAZAO, EMP_CNPJ, EMP_CERTIFICADO, EMP_SITUACAO, "
                   "EMP_VERSAO_SCHEMA, EMP_VERSAO_SHEMA_CTE, EMP_ARQ_CERTIFICADO, "
                   "EMP_SENHA_CERTIFICADO, EMP_INSC_MUNICIPAL) VALUES (%1, %2, %3, %4, 'A', %5, %6, %7, %8, "
                   "%9);\n")
                   .arg(e.id)
                   .arg(q(e.razao), q(e.cnpj), nuloOu(e.serie), nuloOu(e.versaoNFe), nuloOu(e.versaoCTe),
                        arquivo, senha, nuloOu(e.inscricaoMunicipal));
        // Without this row the company exists but has no configuration. Both NSU columns start at
        // 0.
        if (e.comConfiguracao)
            sql += QStringLiteral("INSERT INTO CONFIGURACAO (CONFIG_FK_EMP, CONFIG_USAR_CAPICOM, "
                                  "CONFIG_AMBIENTE_WEBSERVICE, CONFIG_ULT_NSU, CONFIG_UTL_NSU_CTE, "
                                  "CONFIG_USA_CERTIF_BD, CONFIG_DATA_INICIO_CONSULTA) "
                                  "VALUES (%1, %2, %3, 0, 0, %4, %5);\n")
                       .arg(e.id)
                       .arg(q(e.capicom), q(e.ambiente), q(e.certificadoNoBanco), q(e.dataInicio));
        // The company id doubles as the row's own id, which allows one folder per company: company
        // 3 gets row 3.
        if (!e.pastaCopiaNFe.isEmpty())
            sql += QStringLiteral(
                       "INSERT INTO CONFIGURACAO_DIR_NFE (CFDIRNFE_ID, CFDIRNFE_FK_EMP, CFDIRNFE_DIR) "
                       "VALUES (%1, %1, %2);\n")
                       .arg(e.id)
                       .arg(q(e.pastaCopiaNFe));
        // Independent of the NF-e folder: a company may have either, both or neither.
        if (!e.pastaCopiaCTe.isEmpty())
            sql += QStringLiteral(
                       "INSERT INTO CONFIGURACAO_DIR_CTE (CFDIRCTE_ID, CFDIRCTE_FK_EMP, CFDIRCTE_DIR) "
                       "VALUES (%1, %1, %2);\n")
                       .arg(e.id)
                       .arg(q(e.pastaCopiaCTe));
    }
    return sql;
}
