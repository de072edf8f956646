/*
 * Turns a portal page into rows of event code and date. `carregar` parses the HTML and flattens
 * its elements into one list in document order; `ConsultaEventosNFe` then walks that list by
 * index, so "the element after" means next in the document, whatever the nesting. It takes a SPAN
 * whose text gives a code, goes forward to the date label and reads the element behind it.
 * `GetElementById` works on the parsed document instead and can be called without a scan.
 */
#include "LeitorPaginaPortal.h"

#include "Exception.h"

#include <QDateTime>

namespace {

// Appends `node` itself and the elements below it, never its siblings. From p in `p(b, text), i`
// it gives p and b: the text is passed over, the climb comes back to p and stops, and i is not
// visited.
void colher(xml::Node node, std::vector<xml::Node>& saida) {
    // Iterative pre-order walk: a hostile page nests deeply enough to exhaust a recursive one.
    xml::Node n = node;
    while (n) {
        if (n.isElement())
            saida.push_back(n);
        if (xml::Node filho = n.firstChild(); filho && n.isElement()) {
            n = filho;
            continue;
        }
        // Climbs until a node has a next sibling. The test against `node` keeps the walk from
        // leaving the subtree it was given.
        while (n && n != node && !n.next())
            n = n.parent();
        if (!n || n == node)
            break;
        n = n.next();
    }
}

xml::Node corpo(const xml::Document& doc) {
    if (!doc || !doc.isHtml())
        throw Exception(QStringLiteral("Documento HTML inválido"));
    xml::Node html = doc.root();
    // Only the root's direct children are looked at, and the first BODY wins.
    for (xml::Node n = html.firstChild(); n; n = n.next())
        if (n.isElement() && n.localName().toUpper() == "BODY")
            return n;
    throw Exception(QStringLiteral("BODY não encontrado"));
}

// The label text before the date element, once spaces and full stops are removed.
const QString rotuloData = QStringLiteral("Data/HoraAutorização");

QString semEspacosNemPontos(QString s) {
    s.remove(u' ');
    s.remove(u'.');
    return s;
}

} // namespace

LeitorPaginaPortal::LeitorPaginaPortal() {
    m_cdsConsulta.FieldDefs().Add(QStringLiteral("codevento"), TFieldType::ftString, 10);
    m_cdsConsulta.FieldDefs().Add(QStringLiteral("dataevento"), TFieldType::ftDateTime);
    m_cdsConsulta.CreateDataSet();
}

void LeitorPaginaPortal::carregar(const QByteArray& htmlUtf8) {
    // Emptied before parsing, so no element of the previous page is left. If parsing fails the
    // list stays empty: a scan then finds nothing and returns true, while `GetElementById` throws.
    m_elementos.clear();
    m_doc = xml::Document::parseHtml(htmlUtf8);
    if (m_doc)
        colher(m_doc.root(), m_elementos);
}

bool LeitorPaginaPortal::GetElementById(const QString& Id) const {
    const xml::Node body = corpo(m_doc);
    std::vector<xml::Node> descendentes;
    // Starts from the body's children, so the id of the body element itself is not compared.
    for (xml::Node n = body.firstChild(); n; n = n.next())
        colher(n, descendentes);
    for (const xml::Node& e : descendentes)
        if (e.attribute("id").compare(Id, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString LeitorPaginaPortal::textoVisivel(const QString& texto) {
    QString s = texto;
    // simplified() alone handles blanks such as tabs and line breaks, but would keep other control
    // characters. Because blanks of every kind end up as plain spaces, `semEspacosNemPontos` needs
    // to remove only that one character.
    for (QChar& c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    return s.simplified();
}

QString LeitorPaginaPortal::codigoDoEvento(const QString& t) {
    // The portal's texts, matched with their case; the first rule that applies decides.
    if (t.contains(QStringLiteral("Ciência")))
        return QStringLiteral("210210");
    if (t.contains(QStringLiteral("Confirmação")))
        return QStringLiteral("210200");
    if (t.contains(QStringLiteral("Desconhecimento")))
        return QStringLiteral("210220");
    if (t.contains(QStringLiteral("não Realizada")))
        return QStringLiteral("210240");
    // Must stay ahead of the next rule: this text also contains "Cancelamento" and would otherwise
    // give 110111. It is compared whole, so a longer or shorter text falls through to that rule.
    if (t == QStringLiteral("Cancelamento Comprovante de Entrega do CT-e (Órgão Autor: SP)"))
        return QString();
    if (t.contains(QStringLiteral("Cancelamento")))
        return QStringLiteral("110111");
    return QString();
}

QString LeitorPaginaPortal::texto(std::size_t i) const {
    return textoVisivel(m_elementos.at(i).text());
}

QByteArray LeitorPaginaPortal::tag(std::size_t i) const {
    return m_elementos.at(i).localName().toUpper();
}

bool LeitorPaginaPortal::ConsultaEventosNFe() {
    m_erro.clear();
    const std::size_t n = m_elementos.size();
    std::size_t i = 0;
    try {
        while (i < n) {
            if (tag(i) != "SPAN") {
                ++i;
                continue;
            }
            const QString codigo = codigoDoEvento(texto(i));
            if (codigo.isEmpty()) {
                ++i;
                continue;
            }
            // The row is opened before its date is known and posted only once the date is valid;
            // an error in between reaches the catch, which cancels it.
            m_cdsConsulta.Append();
            m_cdsConsulta.FieldByName(QStringLiteral("codevento"))->SetAsString(codigo);
            // The authorisation date follows a "Data/Hora Autorização" label, no sooner than the
            // third element after the event's text; the date is the element right after the label.
            std::size_t j = i + 3;
            while (true) {
                if (j >= n)
                    throw Exception(QStringLiteral("A página terminou sem o rótulo \"Data/Hora Autorização\" "
                                                   "depois do evento %1.")
                                        .arg(codigo));
                const bool rotulo = tag(j) == "LABEL" && semEspacosNemPontos(texto(j)) == rotuloData;
                // Advances in both cases: past an element that is not the label, or from the label
                // to the date element. With the event at 10 the search starts at 13; a label at 15
                // leaves `j` at 16.
                ++j;
                if (!rotulo)
                    continue;
                if (j >= n)
                    throw Exception(QStringLiteral("A página terminou depois do rótulo \"Data/Hora "
                                                   "Autorização\" do evento %1.")
                                        .arg(codigo));
                // "02/03/2023 às 14:35:12-03:00": the date, two characters that join it to the time,
                // then the time; the zone is dropped, as the portal's time is the note's own.
                const QString s = semEspacosNemPontos(texto(j));
                // With the spaces gone the text is "02/03/2023às14:35:12-03:00": characters 0 to 9
                // are the date, 10 and 11 are "às", and 12 to 19 are the time. The result is
                // "02/03/2023 14:35:12".
                const QString data = s.mid(0, 10) + u' ' + s.mid(12, 8);
                const QDateTime quando = QDateTime::fromString(data, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
                // A text that is too short or laid out otherwise fails to parse and ends here, so
                // no row is posted without a date.
                if (!quando.isValid())
                    throw Exception(QStringLiteral("'%1' não é uma data e hora válida.").arg(data.left(60)));
                m_cdsConsulta.FieldByName(QStringLiteral("dataevento"))->SetAsDateTime(quando);
                break;
            }
            // The scan resumes at the date element; elements between the event and its date are
            // not tested for further events.
            i = j;
            m_cdsConsulta.Post();
        }
    } catch (const std::exception& e) {
        if (m_cdsConsulta.State() == TDataSetState::dsInsert)
            m_cdsConsulta.Cancel();
        m_erro = QString::fromUtf8(tituloErro) + u'\n' + mensagemDe(e);
        return false;
    }
    return true;
}
