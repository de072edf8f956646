#pragma once

#include "TFDMemTable.h"
#include "XmlDoc.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Reads the portal's pages as the browser holds them: the page text (the document's HTML) is parsed
// once, and the element lookups and the scan for the note's events work on its elements in document
// order. The scan appends to `cdsConsulta`, which lives as long as the reader: a second scan adds its
// rows after those of the first.
class LeitorPaginaPortal {
public:
    // The ids the window acts on.
    static constexpr const char* idChaveAcesso = "ctl00_ContentPlaceHolder1_txtChaveAcessoResumo";
    static constexpr const char* idConsultaCompleta = "ctl00_ContentPlaceHolder1_btnConsultaCompleta";
    static constexpr const char* idExibirAutorizacao = "ctl00_ContentPlaceHolder1_hplExibirAutorizacao";
    // Heads the message of a failed scan.
    static constexpr const char* tituloErro = "*** ERRO - No processo de Consulta da Nota na Sefaz";

    LeitorPaginaPortal();

    // Takes a new page; the rows of earlier scans stay.
    void carregar(const QByteArray& htmlUtf8);

    // True when an element under the body has this id, compared ignoring case. Throws Exception
    // "Documento HTML inválido" when no page is loaded and "BODY não encontrado" when it has no body.
    bool GetElementById(const QString& Id) const;

    // The scan. True when it went through to the end, events found or not; false after an error,
    // whose message is then `mensagemErro()`. Rows completed before an error stay.
    bool ConsultaEventosNFe();
    const QString& mensagemErro() const { return m_erro; }

    TFDMemTable& cdsConsulta() { return m_cdsConsulta; }

    // The element's text as a browser shows it: runs of blanks become one space, control characters
    // count as blanks, and the ends are trimmed.
    static QString textoVisivel(const QString& texto);
    // The event code a SPAN's text gives; empty when none.
    static QString codigoDoEvento(const QString& texto);

private:
    QString texto(std::size_t i) const;
    QByteArray tag(std::size_t i) const;

    xml::Document m_doc;
    std::vector<xml::Node> m_elementos; // all elements in document order
    TFDMemTable m_cdsConsulta;
    QString m_erro;
};
