#pragma once

// The data a consultation needs on the application-server stand-in, written at test time and
// loaded with --seed: companies with their configuration rows, a user, the fixed event types and
// the extra-copy folders.

#include <QByteArray>
#include <QList>
#include <QString>

struct EmpresaDaConsulta {
    int id = 1;
    QString razao = QStringLiteral("EMPRESA TESTE LTDA");
    QString cnpj = QStringLiteral("11222333000181");
    QString serie;              // EMP_CERTIFICADO: the store serial
    QString inscricaoMunicipal; // EMP_INSC_MUNICIPAL
    QString versaoNFe = QStringLiteral("4.00");
    QString versaoCTe = QStringLiteral("3.00");
    QString ambiente = QStringLiteral("H");
    QString capicom = QStringLiteral("N");
    QString certificadoNoBanco = QStringLiteral("N");
    // The PFX stored as the company registration stores it (Base64 of its Base64) and its
    // password enciphered under `chaveSenha`; an empty password stores none.
    QByteArray pfx;
    // Stored in place of the above when not empty: bytes a damaged registration left.
    QByteArray arquivoGravado;
    QString senhaPfx;
    QString chaveSenha = QStringLiteral("pEr#4731");
    QString dataInicio = QStringLiteral("2023-08-01 00:00:00");
    bool comConfiguracao = true;
    // Folders that receive a copy of each downloaded XML.
    QString pastaCopiaNFe;
    QString pastaCopiaCTe;
};

struct UsuarioDaConsulta {
    int id = 5;
    QString nome = QStringLiteral("OPERADOR TESTE");
    QString email = QStringLiteral("operador@teste.com.br");
};

// The SQL text of the seed.
QString sementeConsulta(const QList<EmpresaDaConsulta>& empresas, const UsuarioDaConsulta& usuario = {});
