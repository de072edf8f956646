#pragma once

// The fixture notes of the municipal stand-in, in the one neutral form every dialect renders from.

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace nfse_standin {

// What a query asks for: a period of emission (dates inclusive) and a range of numbers, each
// open when the message leaves it out.
struct Filtro {
    QDate inicio, fim;
    qint64 numeroIni = -1, numeroFin = -1;

    static Filtro de(const QString& mensagem) {
        auto valor = [&mensagem](const char* nome) {
            const QRegularExpression re(
                QStringLiteral("<(?:\\w+:)?%1>\\s*([^<]*?)\\s*</").arg(QLatin1String(nome)));
            return re.match(mensagem).captured(1);
        };
        Filtro f;
        f.inicio = QDate::fromString(valor("DataInicial").left(10), Qt::ISODate);
        f.fim = QDate::fromString(valor("DataFinal").left(10), Qt::ISODate);
        if (!f.inicio.isValid() && !f.fim.isValid()) {
            f.inicio = QDate::fromString(valor("dtInicio"), Qt::ISODate);
            f.fim = QDate::fromString(valor("dtFim"), Qt::ISODate);
        }
        bool ok = false;
        QString ini = valor("NumeroNfseInicial");
        QString fin = valor("NumeroNfseFinal");
        if (ini.isEmpty())
            ini = fin = valor("NumeroNfse");
        if (const qint64 n = ini.toLongLong(&ok); ok)
            f.numeroIni = n;
        if (const qint64 n = fin.toLongLong(&ok); ok)
            f.numeroFin = n;
        return f;
    }

    bool aceita(qint64 n, const QDateTime& emissao) const {
        const QDate dia = emissao.date();
        if (inicio.isValid() && (!dia.isValid() || dia < inicio))
            return false;
        if (fim.isValid() && (!dia.isValid() || dia > fim))
            return false;
        return (numeroIni < 0 || n >= numeroIni) && (numeroFin < 0 || n <= numeroFin);
    }
};

// One fixture note in the neutral form every dialect renders from: [nota] of DIR/<CNPJ>/<n>.ini,
// the issuer being the folder's CNPJ. Unknown keys and values that do not read as their kind are
// refused, so a fixture typo shows up instead of a note quietly missing a field.
struct NotaFixture {
    // Keys in the order the teste dialect writes them; `grupo` nests a key under that element.
    struct Campo {
        const char* chave;
        const char* grupo;
        const char* elemento;
        enum Tipo { Texto, Numero, DataHora, Valor, Situacao } tipo;
    };
    static constexpr Campo kCampos[] = {
        {"Numero", nullptr, "Numero", Campo::Numero},
        {"Serie", nullptr, "Serie", Campo::Texto},
        {"CodigoVerificacao", nullptr, "CodigoVerificacao", Campo::Texto},
        {"DataEmissao", nullptr, "DataEmissao", Campo::DataHora},
        {"Situacao", nullptr, "Situacao", Campo::Situacao},
        {"DataCancelamento", nullptr, "DataCancelamento", Campo::DataHora},
        {"ValorServicos", "Valores", "ValorServicos", Campo::Valor},
        {"ValorDeducoes", "Valores", "ValorDeducoes", Campo::Valor},
        {"Aliquota", "Valores", "Aliquota", Campo::Valor},
        {"ValorIss", "Valores", "ValorIss", Campo::Valor},
        {"ValorLiquido", "Valores", "ValorLiquido", Campo::Valor},
        {"ItemListaServico", nullptr, "ItemListaServico", Campo::Texto},
        {"Discriminacao", nullptr, "Discriminacao", Campo::Texto},
        {"TomadorCpfCnpj", "Tomador", "CpfCnpj", Campo::Numero},
        {"TomadorRazaoSocial", "Tomador", "RazaoSocial", Campo::Texto},
        {"PrestadorRazaoSocial", "Prestador", "RazaoSocial", Campo::Texto},
        {"PrestadorInscricaoMunicipal", "Prestador", "InscricaoMunicipal", Campo::Texto},
    };

    QString emitente;
    QMap<QString, QString> valores; // by key, only those the fixture gives

    qint64 numero() const { return valores.value(QStringLiteral("Numero")).toLongLong(); }
    QDateTime emissao() const {
        return QDateTime::fromString(valores.value(QStringLiteral("DataEmissao")), Qt::ISODate);
    }

    // Throws the reason, in the words the stand-in answers with, when the file is not a note.
    static NotaFixture ler(const QString& arquivo, const QString& emitente) {
        const QString nome = QFileInfo(arquivo).fileName();
        auto recusar = [&nome](const QString& motivo) {
            throw std::runtime_error(
                (QStringLiteral("Nota de teste inválida em ") + nome + QStringLiteral(": ") + motivo)
                    .toStdString());
        };
        // Read as plain lines: a value is everything after the first '=', commas and quotes
        // included, as the fixture's author typed it.
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly))
            recusar(QStringLiteral("não pôde ser lido"));
        NotaFixture n;
        n.emitente = emitente;
        bool naNota = false;
        for (const QString& bruta : QString::fromUtf8(f.readAll()).split(u'\n')) {
            const QString linha = bruta.trimmed();
            if (linha.isEmpty() || linha.startsWith(u';') || linha.startsWith(u'#'))
                continue;
            if (linha.startsWith(u'[')) {
                naNota = linha == u"[nota]";
                continue;
            }
            if (!naNota)
                continue;
            const qsizetype igual = linha.indexOf(u'=');
            if (igual < 0)
                recusar(QStringLiteral("linha sem '=': ") + linha);
            const QString chave = linha.left(igual).trimmed();
            const Campo* campo = nullptr;
            for (const Campo& c : kCampos)
                if (chave == QLatin1String(c.chave))
                    campo = &c;
            if (!campo)
                recusar(QStringLiteral("campo desconhecido ") + chave);
            const QString valor = linha.mid(igual + 1).trimmed();
            static const QRegularExpression digitos(QStringLiteral("^\\d+$"));
            static const QRegularExpression decimal(QStringLiteral("^\\d+(\\.\\d+)?$"));
            bool ok = true;
            switch (campo->tipo) {
            case Campo::Texto:
                break;
            case Campo::Numero:
                ok = digitos.match(valor).hasMatch() && valor.size() <= 18;
                break;
            case Campo::DataHora:
                ok = QDateTime::fromString(valor, Qt::ISODate).isValid();
                break;
            case Campo::Valor:
                ok = decimal.match(valor).hasMatch();
                break;
            case Campo::Situacao:
                ok = valor == u"normal" || valor == u"cancelada";
                break;
            }
            if (!ok)
                recusar(chave + QStringLiteral(" \"") + valor + QStringLiteral("\" não é válido"));
            n.valores.insert(chave, valor);
        }
        if (!n.valores.contains(QStringLiteral("Numero")))
            recusar(QStringLiteral("falta o Numero"));
        return n;
    }

    // The teste dialect's note: the fields in their fixed order, groups gathered, the issuer's
    // CNPJ always present.
    QString teste() const {
        QString xml = QStringLiteral("<Nota>");
        QMap<QString, QString> grupos;
        QStringList ordemGrupos;
        for (const Campo& c : kCampos) {
            const QString chave = QLatin1String(c.chave);
            if (!valores.contains(chave))
                continue;
            const QString elemento = QLatin1String(c.elemento);
            const QString item = u'<' + elemento + u'>' + valores.value(chave).toHtmlEscaped() +
                                 QStringLiteral("</") + elemento + u'>';
            if (!c.grupo) {
                xml += item;
                continue;
            }
            const QString grupo = QLatin1String(c.grupo);
            if (!ordemGrupos.contains(grupo))
                ordemGrupos << grupo;
            grupos[grupo] += item;
        }
        for (const QString& grupo : ordemGrupos)
            if (grupo != u"Prestador")
                xml += u'<' + grupo + u'>' + grupos.value(grupo) + QStringLiteral("</") + grupo + u'>';
        xml += QStringLiteral("<Prestador><Cnpj>") + emitente + QStringLiteral("</Cnpj>") +
               grupos.value(QStringLiteral("Prestador")) + QStringLiteral("</Prestador>");
        return xml + QStringLiteral("</Nota>");
    }
};

// The notes of one issuer that the query covers, read afresh so a test can change them between
// requests. Throws when a fixture is not a note.
inline QList<NotaFixture> notasDoEmitente(const QString& pasta, const QString& emitente,
                                          const Filtro& filtro) {
    QList<NotaFixture> notas;
    const QDir dir(pasta);
    for (const QString& nome : dir.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)) {
        NotaFixture n = NotaFixture::ler(dir.filePath(nome), emitente);
        if (filtro.aceita(n.numero(), n.emissao()))
            notas << n;
    }
    return notas;
}

} // namespace nfse_standin
