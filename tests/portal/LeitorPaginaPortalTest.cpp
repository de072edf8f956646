#include "LeitorPaginaPortal.h"
#include "Exception.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>

namespace {

QByteArray pagina(const char* nome) {
    QFile f(QStringLiteral(TARVELIN_PORTAL_DATA "/") + QString::fromUtf8(nome));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome;
    return f.readAll();
}

// One event as the portal's result page lays it out: the text in a SPAN, the label at least three
// elements further on, the date right after it.
QString evento(const QString& texto, const QString& rotulo = QStringLiteral("Data/Hora Autorização"),
               const QString& data = QStringLiteral("02/03/2023 às 14:35:12-03:00")) {
    return QStringLiteral("<tr><td><span>%1</span></td><td><fieldset><legend>Autorização</legend>"
                          "<label>%2</label><span>%3</span></fieldset></td></tr>")
        .arg(texto, rotulo, data);
}

QByteArray resultado(const QString& linhas) {
    return (QStringLiteral("<html><body><table><tbody>") + linhas +
            QStringLiteral("</tbody></table><a id=\"ctl00_ContentPlaceHolder1_hplExibirAutorizacao\">x</a>"
                           "</body></html>"))
        .toUtf8();
}

struct Linha {
    QString codigo;
    QDateTime data;
    bool operator==(const Linha&) const = default;
};

std::vector<Linha> linhas(LeitorPaginaPortal& leitor) {
    std::vector<Linha> out;
    TFDMemTable& t = leitor.cdsConsulta();
    for (t.First(); !t.Eof(); t.Next())
        out.push_back({t.FieldByName(QStringLiteral("codevento"))->AsString(),
                       t.FieldByName(QStringLiteral("dataevento"))->AsDateTime()});
    return out;
}

void PrintTo(const Linha& l, std::ostream* os) {
    *os << l.codigo.toStdString() << '@' << l.data.toString(Qt::ISODate).toStdString();
}

const QDateTime quando(QDate(2023, 3, 2), QTime(14, 35, 12));

// The portal's dates read the same whatever the user's locale says.
class LeitorPaginaPortalTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST_F(LeitorPaginaPortalTest, EachEventTextGivesItsCode) {
    struct Case {
        QString texto;
        QString codigo; // empty: no row
    };
    const QString cteSp = QStringLiteral("Cancelamento Comprovante de Entrega do CT-e (Órgão Autor: SP)");
    const Case cases[] = {
        {QStringLiteral("Ciência da Operação pelo Destinatário"), QStringLiteral("210210")},
        {QStringLiteral("CIÊNCIA DA OPERAÇÃO"), QString()},
        {QStringLiteral("Confirmação da Operação"), QStringLiteral("210200")},
        {QStringLiteral("Desconhecimento da Operação"), QStringLiteral("210220")},
        {QStringLiteral("Operação não Realizada"), QStringLiteral("210240")},
        {QStringLiteral("Operação Não Realizada"), QString()},
        {cteSp, QString()},
        {QStringLiteral("  ") + cteSp + QStringLiteral("\n"), QString()},
        {QStringLiteral("Evento: ") + cteSp, QStringLiteral("110111")},
        {cteSp + QStringLiteral(" - 2"), QStringLiteral("110111")},
        {QStringLiteral("Cancelamento"), QStringLiteral("110111")},
        {QStringLiteral("Ciência após Cancelamento"), QStringLiteral("210210")},
        {QStringLiteral("Autorização de Uso"), QString()},
        // Markup the portal writes as text stays text.
        {QStringLiteral("&lt;span&gt;Cancelamento&lt;/span&gt; \"'"), QStringLiteral("110111")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texto.toStdString());
        LeitorPaginaPortal leitor;
        leitor.carregar(resultado(evento(c.texto)));
        ASSERT_TRUE(leitor.ConsultaEventosNFe()) << leitor.mensagemErro().toStdString();
        if (c.codigo.isEmpty())
            EXPECT_TRUE(linhas(leitor).empty());
        else
            EXPECT_EQ(linhas(leitor), (std::vector<Linha>{{c.codigo, quando}}));
    }
}

TEST_F(LeitorPaginaPortalTest, LabelsAndDatesAsThePortalWritesThem) {
    struct Case {
        QString rotulo;
        QString data;
        bool encontra; // false: the scan fails with the Part's heading
        QDateTime esperado;
    };
    const Case cases[] = {
        {QStringLiteral("Data/Hora Autorização"), QStringLiteral("02/03/2023 às 14:35:12-03:00"), true,
         quando},
        {QStringLiteral("Data/Hora   Autorização"), QStringLiteral("02/03/2023 às 14:35:12"), true, quando},
        {QStringLiteral("Data/Hora. Autorização."), QStringLiteral(" 02/03/2023  às 14:35:12-03:00 "), true,
         quando},
        {QStringLiteral("Data/Hora\n\tAutorização"), QStringLiteral("31/12/2023 às 23:59:59+00:00"), true,
         QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59))},
        {QStringLiteral("Data/Hora da Autorização"), QStringLiteral("02/03/2023 às 14:35:12"), false, {}},
        {QStringLiteral("Data/Hora Autorização"), QStringLiteral("32/03/2023 às 14:35:12"), false, {}},
        {QStringLiteral("Data/Hora Autorização"), QStringLiteral("02/03/2023 14:35:12"), false, {}},
        {QStringLiteral("Data/Hora Autorização"), QStringLiteral("ontem"), false, {}},
        {QStringLiteral("Data/Hora Autorização"), QString(), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.rotulo + u'|' + c.data).toStdString());
        LeitorPaginaPortal leitor;
        leitor.carregar(resultado(evento(QStringLiteral("Ciência da Operação"), c.rotulo, c.data)));
        EXPECT_EQ(leitor.ConsultaEventosNFe(), c.encontra);
        if (c.encontra) {
            EXPECT_EQ(linhas(leitor), (std::vector<Linha>{{QStringLiteral("210210"), c.esperado}}));
            EXPECT_TRUE(leitor.mensagemErro().isEmpty());
        } else {
            EXPECT_TRUE(linhas(leitor).empty());
            EXPECT_TRUE(leitor.mensagemErro().startsWith(
                QStringLiteral("*** ERRO - No processo de Consulta da Nota na Sefaz\n")))
                << leitor.mensagemErro().toStdString();
        }
    }
}

TEST_F(LeitorPaginaPortalTest, PagesAsABrowserHoldsThem) {
    struct Case {
        const char* arquivo;
        std::vector<Linha> esperado;
    };
    const Case cases[] = {
        {"resultado-tabela.html",
         {{QStringLiteral("210210"), quando},
          {QStringLiteral("210200"), QDateTime(QDate(2023, 3, 5), QTime(9, 1, 2))}}},
        {"resultado-divs.html",
         {{QStringLiteral("110111"), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59))},
          {QStringLiteral("210240"), QDateTime(QDate(2024, 1, 1), QTime(0, 0, 1))}}},
        {"resultado-sem-eventos.html", {}},
        {"consulta.html", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arquivo);
        LeitorPaginaPortal leitor;
        leitor.carregar(pagina(c.arquivo));
        ASSERT_TRUE(leitor.ConsultaEventosNFe()) << leitor.mensagemErro().toStdString();
        EXPECT_EQ(linhas(leitor), c.esperado);
    }
}

TEST_F(LeitorPaginaPortalTest, ElementIdsIgnoreCaseAndLookOnlyUnderTheBody) {
    struct Case {
        const char* arquivo;
        bool chave, botao, resultado;
    };
    const Case cases[] = {
        {"consulta.html", true, true, false}, // the result id inside a script is no element
        {"resultado-tabela.html", false, false, true},
        {"resultado-divs.html", false, false, true}, // written in capitals
        {"fora-do-corpo.html", false, false, false}, // the id is on the head's title
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arquivo);
        LeitorPaginaPortal leitor;
        leitor.carregar(pagina(c.arquivo));
        EXPECT_EQ(leitor.GetElementById(QString::fromUtf8(LeitorPaginaPortal::idChaveAcesso)), c.chave);
        EXPECT_EQ(leitor.GetElementById(QString::fromUtf8(LeitorPaginaPortal::idConsultaCompleta)), c.botao);
        EXPECT_EQ(leitor.GetElementById(QString::fromUtf8(LeitorPaginaPortal::idExibirAutorizacao)),
                  c.resultado);
    }

    LeitorPaginaPortal semPagina;
    try {
        semPagina.GetElementById(QStringLiteral("x"));
        ADD_FAILURE() << "no page, yet an element was looked up";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Documento HTML inválido"));
    }
    LeitorPaginaPortal semCorpo;
    semCorpo.carregar("<html><head><title>t</title></head></html>");
    try {
        semCorpo.GetElementById(QStringLiteral("x"));
        ADD_FAILURE() << "a page without body had its body searched";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("BODY não encontrado"));
    }
}

TEST_F(LeitorPaginaPortalTest, AFailedScanKeepsTheRowsCompletedBefore) {
    LeitorPaginaPortal leitor;
    // The last event has no label after it: the page ends first.
    leitor.carregar(resultado(evento(QStringLiteral("Ciência da Operação")) +
                              QStringLiteral("<tr><td><span>Confirmação da Operação</span></td></tr>")));
    EXPECT_FALSE(leitor.ConsultaEventosNFe());
    EXPECT_TRUE(leitor.mensagemErro().contains(QStringLiteral("Data/Hora Autorização")));
    EXPECT_EQ(linhas(leitor), (std::vector<Linha>{{QStringLiteral("210210"), quando}}));

    // A second page's rows follow the first's.
    leitor.carregar(resultado(evento(QStringLiteral("Cancelamento"))));
    EXPECT_TRUE(leitor.ConsultaEventosNFe());
    EXPECT_EQ(linhas(leitor),
              (std::vector<Linha>{{QStringLiteral("210210"), quando}, {QStringLiteral("110111"), quando}}));
}

TEST_F(LeitorPaginaPortalTest, HundredsOfEventsInOrder) {
    QString linhasHtml;
    std::vector<Linha> esperado;
    const char* textos[] = {"Ciência da Operação", "Confirmação da Operação", "Desconhecimento da Operação",
                            "Operação não Realizada", "Cancelamento"};
    const char* codigos[] = {"210210", "210200", "210220", "210240", "110111"};
    for (int i = 0; i < 500; ++i) {
        const QDateTime d = quando.addSecs(i * 61);
        linhasHtml += evento(QString::fromUtf8(textos[i % 5]), QStringLiteral("Data/Hora Autorização"),
                             d.toString(QStringLiteral("dd/MM/yyyy 'às' HH:mm:ss-03:00")));
        esperado.push_back({QString::fromUtf8(codigos[i % 5]), d});
    }
    LeitorPaginaPortal leitor;
    leitor.carregar(resultado(linhasHtml));
    ASSERT_TRUE(leitor.ConsultaEventosNFe()) << leitor.mensagemErro().toStdString();
    EXPECT_EQ(linhas(leitor), esperado);
}

TEST_F(LeitorPaginaPortalTest, HostileCellsGiveNoRowAndNoCrash) {
    const QString grande = QString(2'000'000, u'x');
    const QString casos[] = {
        // Quotes and markup written as text.
        evento(QStringLiteral("\"'; DROP TABLE NFE_EVENTOS; --"), QStringLiteral("Data/Hora Autorização"),
               QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")),
        // Control characters around and inside the texts.
        evento(QStringLiteral("\x01\x02Autorização\x7f"), QStringLiteral("Data/Hora\x01Autorização"),
               QStringLiteral("\x1b[31m")),
        // A huge cell where the date should be, and one as the event text.
        evento(QStringLiteral("Ciência"), QStringLiteral("Data/Hora Autorização"), grande),
        evento(grande, QStringLiteral("x"), QStringLiteral("y")),
        // An event text with nothing after it, deeply nested.
        QStringLiteral("<div>").repeated(5000) + QStringLiteral("<span>Cancelamento</span>"),
    };
    for (const QString& c : casos) {
        SCOPED_TRACE(c.left(80).toStdString());
        LeitorPaginaPortal leitor;
        leitor.carregar(resultado(c));
        leitor.ConsultaEventosNFe();
        EXPECT_TRUE(linhas(leitor).empty());
        EXPECT_LT(leitor.mensagemErro().size(), 400);
    }
}
