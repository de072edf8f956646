#pragma once

#include "FiscalNFSeXClass.h"
#include "FiscalNFSeXConversao.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TFiscalDFe;

namespace nfse {

class IFiscalNFSeXDono;

// One note of the component: its model and the XML texts it was read from.
class TNotaFiscal {
public:
    // Raises EFiscalNFSeException "AOwner deve ser do tipo TFiscalNFSeX" for any other owner.
    explicit TNotaFiscal(TFiscalDFe* AOwner);
    TNotaFiscal(const TNotaFiscal&) = delete;
    TNotaFiscal& operator=(const TNotaFiscal&) = delete;

    // Reads one document into the model through the owner's provider; the treated text goes to
    // XmlNfse, XmlEspelho or XmlRps by the kind the reader found. Raises without a provider.
    bool LerXML(const QString& AXML);

    TNFSe& NFSe() { return *m_nfse; }
    const TNFSe& NFSe() const { return *m_nfse; }
    const QString& XmlNfse() const { return m_xmlNfse; }
    // Reads the text into the model, then keeps the text itself.
    void SetXmlNfse(const QString& valor);

    // The bytes the note's file holds: XmlNfse in UTF-8 under its XML declaration.
    QByteArray ConteudoArquivo() const;

    QString NomeArq, NomeArqRps, XmlRps, XmlEspelho;
    bool Confirmada = false;
    const QString& Alertas() const { return m_alertas; }

private:
    friend class TNotasFiscais;
    TFiscalDFe* m_owner;
    IFiscalNFSeXDono* m_dono;
    std::unique_ptr<TNFSe> m_nfse;
    QString m_xmlNfse, m_alertas;
    // The answer that added the note (0: none). A search made while that answer is read never
    // finds it, so two entries of one answer never become one note.
    std::uint64_t m_resposta = 0;
};

// Why a returned note cannot be kept as one of the issuer's notes.
enum class TRecusaNota {
    Nenhuma,
    SemNumero,      // no NFS-e number
    OutroEmitente,  // the provider's CNPJ is not the issuer's
    NumeroInvalido, // the number is not 1 to 15 digits
    SerieInvalida   // the series is not letters and digits
};
// The number and series name the note's file and its SERVICOS row, so only a note whose own number
// and series are plain can be kept. `cnpjEmitente` (digits) empty: any issuer; a note that names no
// CNPJ (some layouts give the municipal registration only) is taken as the issuer's.
TRecusaNota RecusaDaNota(const TNFSe& nfse, const QString& cnpjEmitente);

// The file of a note that RecusaDaNota accepts, in `pasta`: its own name (NomeArquivoNFSe of the
// owner) followed by `sufixo`, the suffix in any letter case. A file an older installation named
// the note by (NumIDNFSe) stays its file while the note has none of its own name and that file
// holds this very note. An older file under the note's own name that holds another note (that of
// 1 of series "23" under 123's name) first moves to that note's own name, unless that note has its
// file already. Whether a file holds a note is read back through the owner's provider; a file that
// cannot be read that way counts as the note's own. Raises for an owner other than the component.
QString ArquivoDaNotaNFSe(TFiscalDFe* AOwner, const QString& pasta, const TNFSe& nota,
                          const QString& sufixo = QStringLiteral("-nfse.xml"));

// The component's notes, in the order they were added until a search sorts them.
class TNotasFiscais {
public:
    // Raises EFiscalNFSeException "AOwner deve ser do tipo TFiscalNFSeX" for any other owner.
    explicit TNotasFiscais(TFiscalDFe* AOwner);
    TNotasFiscais(const TNotasFiscais&) = delete;
    TNotasFiscais& operator=(const TNotasFiscais&) = delete;

    TFiscalDFe* FiscalNFSe() const { return m_owner; }

    TNotaFiscal& New();
    int Add(std::unique_ptr<TNotaFiscal> ANota);
    int Count() const { return static_cast<int>(m_notas.size()); }
    TNotaFiscal& Items(int i) { return *m_notas.at(static_cast<size_t>(i)); }
    TNotaFiscal& operator[](int i) { return Items(i); }
    void Clear();
    // Removes and frees one note.
    void Delete(int i);
    int IndexOf(const TNotaFiscal* nota) const;

    // The note whose NFS-e number (or RPS number) is the same integer as the text; none for an
    // empty or non-numeric text, and notes whose number is no integer are never found.
    TNotaFiscal* FindByNFSe(const QString& ANumNFSe);
    TNotaFiscal* FindByRps(const QString& ANumRPS);

    // Adds a note read from the text; true once the list holds a note.
    bool LoadFromString(const QString& AXMLString, bool AGerarNFSe = false);

    // While one is alive, the notes added belong to that answer and no search finds them.
    class Resposta {
    public:
        explicit Resposta(TNotasFiscais& lista);
        ~Resposta();
        Resposta(const Resposta&) = delete;
        Resposta& operator=(const Resposta&) = delete;

    private:
        TNotasFiscais& m_lista;
        std::uint64_t m_anterior;
    };

private:
    enum class Chave { Nenhuma, NFSe, Rps };
    TNotaFiscal* Buscar(Chave chave, const QString& numero);

    TFiscalDFe* m_owner;
    std::vector<std::unique_ptr<TNotaFiscal>> m_notas;
    Chave m_ordenadaPor = Chave::Nenhuma;
    std::uint64_t m_respostaAtual = 0;
    std::uint64_t m_ultimaResposta = 0;
};

} // namespace nfse
