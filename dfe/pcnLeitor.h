#pragma once

#include "pcnConversao.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <array>

// Reads an answer by plain text search for its tags (names compared without regard to case) and
// converts their content by field type. No document tree is built.
class TLeitor {
public:
    QString Arquivo;
    QString Grupo;
    bool FloatIsIntString = false;

    // Extracts the `item`-th group <TagInicio>…</TagFim> from the group last extracted at level
    // `nivel` - 1 (level 0 is the whole answer) and makes it current. Empty when absent.
    QString rExtrai(int nivel, const QString& TagInicio, const QString& TagFim = QString(), int item = 1);
    // A field of the current group. Throws Exception for the types that cannot be read, and
    // EConvertError for a date or time whose digits do not convert.
    QVariant rCampo(TpcnTipoCampo Tipo, const QString& TAG, const QString& TAGparada = QString());
    QString rCampoCNPJCPF(const QString& TAGparada = QString());

    // The same reads, typed: a missing field gives empty text, zero or an invalid date.
    QString rTexto(const QString& TAG) { return rCampo(TpcnTipoCampo::tcStr, TAG).toString(); }
    int rInteiro(const QString& TAG) { return static_cast<int>(rInteiro64(TAG)); }
    qint64 rInteiro64(const QString& TAG) { return rCampo(TpcnTipoCampo::tcInt64, TAG).toLongLong(); }
    double rDecimal(const QString& TAG, TpcnTipoCampo Tipo = TpcnTipoCampo::tcDe2) {
        return rCampo(Tipo, TAG).toDouble();
    }
    QDate rData(const QString& TAG) { return rCampo(TpcnTipoCampo::tcDat, TAG).toDate(); }
    QDateTime rDataHora(const QString& TAG) { return rCampo(TpcnTipoCampo::tcDatHor, TAG).toDateTime(); }
    QString rAtributoTexto(const QString& Atributo, const QString& Tag = QString()) {
        return rAtributo(Atributo, Tag).toString();
    }
    QVariant rAtributo(const QString& Atributo, const QString& Tag = QString());
    // 1-based position of the last occurrence of `SubStr` in `S`; 0 when none.
    static int PosLast(const QString& SubStr, const QString& S);
    bool CarregarArquivo(const QString& CaminhoArquivo);

private:
    std::array<QString, 11> m_niveis;
};
