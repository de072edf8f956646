// Sets keys of the demonstration's installation file at each start, keeping what the user wrote in
// it. The file is made whole the first time; later starts change only the values the demo owns (the
// stand-ins' ports, which change at every start, and the like), so every other key, comment and
// section a user added or changed stays as it is.
//
// The file holds the application server's and the mail server's accounts: it is written owner-only,
// in one step (a temporary file beside it, then a rename), so a start cut short leaves the old file
// or the new one, never half of one.

#include "Exception.h"
#include "IniFile.h"
#include "SaveFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <vector>

namespace {

const char* usage =
    "demo-ini: sets keys of an INI file, keeping its other lines.\n"
    "  --arquivo FILE             the file; made, owner-only, when missing\n"
    "  --definir SECAO/CHAVE=VALOR  a key set at every call\n"
    "  --inicial SECAO/CHAVE=VALOR  a key written only when the file is made\n"
    "Sections and keys compare without regard to case. The keys are written in the order given, in\n"
    "one save: the file changes only when a value does.\n";

struct Valor {
    bool inicial = false;
    QString secao, chave, valor;
};

// "Secao/Chave=valor": the value is everything after the first "=", slashes and "=" included.
bool lerValor(const QString& texto, bool inicial, Valor& v) {
    const qsizetype igual = texto.indexOf(u'=');
    const qsizetype barra = texto.indexOf(u'/');
    if (igual < 0 || barra < 0 || barra > igual)
        return false;
    v.inicial = inicial;
    v.secao = texto.left(barra).trimmed();
    v.chave = texto.mid(barra + 1, igual - barra - 1).trimmed();
    v.valor = texto.mid(igual + 1);
    // A line break would end the value and start a line of its own.
    const bool umaLinha = !v.valor.contains(u'\n') && !v.valor.contains(u'\r');
    return !v.secao.isEmpty() && !v.chave.isEmpty() && !v.secao.contains(u']') && umaLinha;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream erro(stderr);
    QString arquivo;
    std::vector<Valor> valores;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--help" || a == u"-h") {
            QTextStream(stdout) << usage;
            return 0;
        }
        const bool conhecida = a == u"--arquivo" || a == u"--definir" || a == u"--inicial";
        if (!conhecida || i + 1 >= args.size()) {
            erro << "demo-ini: " << (conhecida ? "missing value for " : "unknown option ") << a << "\n"
                 << usage;
            return 2;
        }
        const QString valor = args[++i];
        if (a == u"--arquivo") {
            arquivo = valor;
            continue;
        }
        Valor v;
        if (!lerValor(valor, a == u"--inicial", v)) {
            erro << "demo-ini: " << a << " \"" << valor << "\": expected SECAO/CHAVE=VALOR on one line\n";
            return 2;
        }
        valores.push_back(v);
    }
    if (arquivo.isEmpty()) {
        erro << "demo-ini: --arquivo is required\n" << usage;
        return 2;
    }

    // A file that is there but cannot be read is not taken for a missing one: making it anew would
    // drop what the user wrote.
    const bool existe = QFileInfo::exists(arquivo);
    QByteArray antes;
    if (existe) {
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly)) {
            erro << "demo-ini: cannot read " << arquivo << ": " << f.errorString() << "\n";
            return 1;
        }
        antes = f.readAll();
    }
    IniFile ini = IniFile::fromData(antes);
    for (const Valor& v : valores)
        if (!v.inicial || !existe)
            ini.WriteString(v.secao, v.chave, v.valor);
    const QByteArray depois = ini.toData();
    if (existe && depois == antes)
        return 0;
    try {
        saveFilePrivately(arquivo, depois);
    } catch (const Exception& e) {
        erro << "demo-ini: " << e.message() << "\n";
        return 1;
    }
    return 0;
}
