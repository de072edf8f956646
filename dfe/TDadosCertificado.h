#pragma once

#include "FiscalDFeSSLTypes.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

// The data of one certificate. Setting the subject derives the holder's name and CNPJ (or CPF);
// setting the issuer derives the certification authority.
class TDadosCertificado {
public:
    QString ThumbPrint;
    QString Certificadora;
    QString CNPJ;
    QDateTime DataVenc;
    QString NumeroSerie;
    QString RazaoSocial;
    TSSLTipoCertificado Tipo = TSSLTipoCertificado::tpcDesconhecido;
    QString DERBase64;

    const QString& SubjectName() const { return m_subjectName; }
    void SetSubjectName(const QString& value);
    const QString& IssuerName() const { return m_issuerName; }
    void SetIssuerName(const QString& value);

    void Clear();

private:
    QString m_subjectName;
    QString m_issuerName;
};

// An owning list of certificate data.
class TListaCertificados {
public:
    TDadosCertificado& New();
    void Add(const TDadosCertificado& item) { m_items.push_back(std::make_unique<TDadosCertificado>(item)); }
    int Count() const { return static_cast<int>(m_items.size()); }
    TDadosCertificado& operator[](int i) { return *m_items.at(static_cast<size_t>(i)); }
    const TDadosCertificado& operator[](int i) const { return *m_items.at(static_cast<size_t>(i)); }
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TDadosCertificado>> m_items;
};
