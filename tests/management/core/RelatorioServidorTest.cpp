#include "RelatorioServidor.h"
#include "Exception.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

// Two workbooks told apart by their bytes, and their Base64 texts as the server sends them.
const QByteArray primeira = QByteArrayLiteral("PK\x03\x04 primeira planilha");
const QByteArray segunda = QByteArrayLiteral("PK\x03\x04 segunda planilha");
const QString a = QString::fromLatin1(primeira.toBase64());
const QString b = QString::fromLatin1(segunda.toBase64());

// A workbook long enough for several lines, and its Base64 text in lines of 76 characters joined by
// `quebra` (a JSON escape), as the server writes Base64.
const QByteArray longa = QByteArray("PK\x03\x04 planilha longa ").repeated(12);
QString emLinhas(const QString& quebra) {
    const QString inteiro = QString::fromLatin1(longa.toBase64());
    QStringList linhas;
    for (qsizetype i = 0; i < inteiro.size(); i += 76)
        linhas << inteiro.mid(i, 76);
    return linhas.join(quebra);
}

const QString naoGerou = QStringLiteral("O servidor não gerou o relatório em Excel: ");
const QString naoTrouxe = QStringLiteral("A resposta do servidor não trouxe a planilha do relatório.");
const QString danificada = QStringLiteral("A planilha do relatório chegou danificada do servidor.");

} // namespace

// The workbook is read from the answer as a stream, in document order: the value after every member
// named "EXCEL" in any case, at any depth, a later one replacing an earlier one; a member that holds
// no Base64 text, or a break in the JSON, ends the reading with what was taken before it. With no
// workbook taken the reason is said and no file is left.
TEST(RelatorioServidor, TheExcelWorkbookIsTakenAfterEveryMemberNamedExcelInDocumentOrder) {
    const struct Caso {
        const char* nome;
        QString resposta;
        std::optional<QByteArray> planilha; // the file written, or
        QString motivo;                     // the failure said, nothing written
    } casos[] = {
        {"at the top",
         QStringLiteral(R"({"EXCEL":"%1","RESULT":"Sucess: relatório gerado."})").arg(a),
         primeira,
         {}},
        {"nested in an object",
         QStringLiteral(R"({"RESULT":"Sucess: relatório gerado.","result":{"EXCEL":"%1"}})").arg(a),
         primeira,
         {}},
        {"inside an array of rows",
         QStringLiteral(R"([{"RESULT":"Sucess: relatório gerado."},{"EXCEL":"%1"}])").arg(a),
         primeira,
         {}},
        {"in lower case", QStringLiteral(R"({"excel":"%1"})").arg(a), primeira, {}},
        {"deep, in mixed case",
         QStringLiteral(R"([{"result":{"linhas":[1,{"Excel":"%1"}]}}])").arg(a),
         primeira,
         {}},
        {"the name escaped", QStringLiteral(R"({"\u0045XCEL":"%1"})").arg(a), primeira, {}},
        {"Base64 with an escaped slash",
         QStringLiteral(R"({"EXCEL":"%1"})").arg(QString(a).replace(u'/', QLatin1String("\\/"))),
         primeira,
         {}},
        {"in lines joined by CR LF, as the server writes it",
         QStringLiteral(R"({"EXCEL":"%1","RESULT":"Sucess: relatório gerado."})")
             .arg(emLinhas(QStringLiteral(R"(\r\n)"))),
         longa,
         {}},
        {"in lines joined by LF, with a break at the end",
         QStringLiteral(R"({"result":{"EXCEL":"%1\n"}})").arg(emLinhas(QStringLiteral(R"(\n)"))),
         longa,
         {}},
        {"a later member replaces an earlier one",
         QStringLiteral(R"({"EXCEL":"%1","result":[{"excel":"%2"}]})").arg(a, b),
         segunda,
         {}},
        {"a damaged member ends the reading with the workbook before it",
         QStringLiteral(R"({"EXCEL":"%1","result":{"EXCEL":"n@o é base64!"},"fim":{"EXCEL":"%2"}})")
             .arg(a, b),
         primeira,
         {}},
        {"a break in the JSON ends the reading with the workbook before it",
         QStringLiteral(R"([{"EXCEL":"%1"},{"EXCEL":"%2")").arg(a, b),
         segunda,
         {}},
        {"a break before any workbook", QStringLiteral(R"({"RESULT":"Sucess:","EXC)"), std::nullopt,
         naoGerou + QStringLiteral(R"({"RESULT":"Sucess:","EXC)")},
        {"no JSON", QStringLiteral("ERRO AO GERAR RELATORIO"), std::nullopt,
         naoGerou + QStringLiteral("ERRO AO GERAR RELATORIO")},
        {"a JSON text alone", QStringLiteral(R"("Sucess: relatório gerado.")"), std::nullopt,
         naoGerou + QStringLiteral(R"("Sucess: relatório gerado.")")},
        {"an empty answer", QString(), std::nullopt, naoGerou},
        {"no member", QStringLiteral(R"({"RESULT":"Sucess: relatório gerado.","result":[]})"), std::nullopt,
         naoTrouxe},
        {"names that only begin so", QStringLiteral(R"({"EXCELENTE":"%1","r":{"EXCEL_X":"%1"}})").arg(a),
         std::nullopt, naoTrouxe},
        {"EXCEL as a value, not a name", QStringLiteral(R"({"tipo":"EXCEL","dados":"%1"})").arg(a),
         std::nullopt, naoTrouxe},
        {"EXCEL inside an array, not a name", QStringLiteral(R"(["EXCEL","%1"])").arg(a), std::nullopt,
         naoTrouxe},
        {"not Base64", QStringLiteral(R"({"EXCEL":"n@o é base64!"})"), std::nullopt, danificada},
        // Only CR and LF are skipped: other blanks between the lines are damage.
        {"lines joined by blanks", QStringLiteral(R"({"EXCEL":"%1"})").arg(emLinhas(QStringLiteral(" "))),
         std::nullopt, danificada},
        {"lines joined by tabs", QStringLiteral(R"({"EXCEL":"%1"})").arg(emLinhas(QStringLiteral(R"(\t)"))),
         std::nullopt, danificada},
        {"an empty text", QStringLiteral(R"({"result":{"EXCEL":""}})"), std::nullopt, danificada},
        {"a number", QStringLiteral(R"({"EXCEL":1234})"), std::nullopt, danificada},
        {"null", QStringLiteral(R"({"EXCEL":null})"), std::nullopt, danificada},
        {"an object, even one holding the workbook", QStringLiteral(R"({"EXCEL":{"EXCEL":"%1"}})").arg(a),
         std::nullopt, danificada},
        {"an array holding the workbook", QStringLiteral(R"({"EXCEL":["%1"]})").arg(a), std::nullopt,
         danificada},
        {"a damaged member ends the reading before a later workbook",
         QStringLiteral(R"({"EXCEL":true,"result":{"EXCEL":"%1"}})").arg(a), std::nullopt, danificada},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TempDir pasta;
        const QString arquivo = pasta.file(QStringLiteral("Documents/relatorio.xlsx"));
        if (caso.planilha) {
            EXPECT_NO_THROW(RelatorioServidor::SalvaRelatorioExcel(caso.resposta, arquivo));
            EXPECT_EQ(TempDir::read(arquivo), *caso.planilha);
            EXPECT_EQ(QDir(QFileInfo(arquivo).absolutePath()).entryList(QDir::Files).size(), 1);
        } else {
            try {
                RelatorioServidor::SalvaRelatorioExcel(caso.resposta, arquivo);
                ADD_FAILURE() << "no failure said";
            } catch (const Exception& e) {
                EXPECT_EQ(e.message(), caso.motivo);
            }
            EXPECT_FALSE(QFileInfo::exists(arquivo));
        }
    }
}
