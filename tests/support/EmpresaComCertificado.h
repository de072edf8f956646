#pragma once

// A company of the demonstration data given its digital certificate as the company registration
// stores it on the server (the PFX as Base64 of its Base64, the password enciphered under the
// installation's key, the configuration switched to the stored certificate), and the event types
// the consultation files the ciência under. SQL for the application-server stand-in's --seed.

#include "CertificateFactory.h"
#include "QDUtils.h"
#include "SqlText.h"

#include <QList>
#include <QString>

#include <utility>

inline QString sqlEmpresaComCertificado(int empresa, const CertificateFactory::Issued& pfx,
                                        const QString& senha, const QString& chaveSenha,
                                        const QString& inicioConsulta) {
    QString sql = QStringLiteral("UPDATE EMPRESA SET EMP_CERTIFICADO = %1, EMP_ARQ_CERTIFICADO = X'%2', "
                                 "EMP_SENHA_CERTIFICADO = %3 WHERE EMP_ID = %4;\n"
                                 "UPDATE CONFIGURACAO SET CONFIG_USA_CERTIF_BD = 'S', "
                                 "CONFIG_DATA_INICIO_CONSULTA = %5 WHERE CONFIG_FK_EMP = %4;\n")
                      .arg(SqlText::QuotedStr(pfx.serialHex), QString::fromLatin1(pfx.pfx.toBase64().toHex()),
                           SqlText::QuotedStr(TQDUtils::Criptografia(QStringLiteral("E"), senha, chaveSenha)))
                      .arg(empresa)
                      .arg(SqlText::QuotedStr(inicioConsulta));
    const QList<std::pair<int, const char*>> tipos = {
        {184, "210200 CONFIRMACAO DA OPERACAO"}, {185, "210210 CIENCIA DA OPERACAO"},
        {186, "210220 DESCONHECIMENTO"},         {187, "210240 OPERACAO NAO REALIZADA"},
        {210, "610110 DESACORDO CT-E"},          {226, "999999 CT-E CONFIRMADO"}};
    for (const auto& [id, texto] : tipos) {
        const QString t = QLatin1String(texto);
        sql += QStringLiteral("INSERT OR IGNORE INTO TIPO_EVENTOS (TPE_ID, TPE_CODIGO, TPE_DESCRICAO) "
                              "VALUES (%1, '%2', '%3');\n")
                   .arg(id)
                   .arg(t.left(6), t.mid(7));
    }
    return sql;
}
