#pragma once

#include "FiscalNFSeXClass.h"
#include "FiscalNFSeXConteudo.h"
#include "FiscalNFSeXConversao.h"
#include "TFiscalXmlDocument.h"

#include <QString>
#include <QVariant>

#include <memory>

namespace nfse {

class IFiscalNFSeXProvider;

// The service items of a description written as tabulated fields ("Descricao=...]ItemServico=...]"),
// appended to itens. Each field is looked for after the end of the value read before it, so a field
// that one item lacks is taken from the text of the items after it.
void lerItensTabulados(const QString& texto, TItemServicoCollection& itens);

// Holds one XML text and its parsed document, and reads typed element content.
class TFiscalXmlReader {
public:
    TFiscalXmlReader() = default;
    virtual ~TFiscalXmlReader() = default;
    TFiscalXmlReader(const TFiscalXmlReader&) = delete;
    TFiscalXmlReader& operator=(const TFiscalXmlReader&) = delete;

    virtual bool LerXml() = 0;

    // The text to read; the reading replaces it by the text as it was treated.
    QString Arquivo;

protected:
    static QVariant ObterConteudo(const TFiscalXmlNode& no, TFiscalTipoCampo tipo) {
        return NodeContent(no, tipo);
    }
    static QString Texto(const TFiscalXmlNode& no) { return LerConteudoElemento(no); }
    static TFiscalXmlNode Filho(const TFiscalXmlNode& no, const QString& nome) {
        return no ? TFiscalXmlDocument::Filho(no, nome) : TFiscalXmlNode();
    }

    std::unique_ptr<TFiscalXmlDocument> Document;
};

// The base of every reader of one note's XML into a TNFSe; lives for one reading, while its
// provider lives.
class TNFSeRClass : public TFiscalXmlReader {
public:
    explicit TNFSeRClass(IFiscalNFSeXProvider& provider)
        : FpProvider(provider) {}

    // NFS-e when, known prefixes taken off and letter case ignored, the text closes an InfNfse.
    virtual TtpXML DefinirTipoXml(const QString& aXml);
    // The text made readable: a document that arrived wholly escaped is unescaped once, and HTML
    // letter entities become their letters. Escaped markup inside a value stays text.
    virtual QString TratarXml(const QString& aXml);

    // "14.01" from "1401", "14.01" or "140101"; below 100 the item is nn.01; nothing gives 00.01.
    static QString NormatizarItemListaServico(const QString& codigo);
    // A fraction below 1 is a percentage written as a fraction: 0.05 is 5%.
    static double NormatizarAliquota(double aliquota);
    // The description of the code's digits: from the installation's own table when the provider's
    // ConfigGeral.TabServicosExt is set, else from the built-in list.
    QString ObterDescricaoServico(const QString& codigo) const;

    TNFSe* NFSe = nullptr;
    TnfseProvedor Provedor = TnfseProvedor::proNenhum;
    TtpXML tpXML = TtpXML::txmlRPS;
    TFiscalTipoAmbiente Ambiente = TFiscalTipoAmbiente::taProducao;

protected:
    // Service items written inside the description, as a JSON list or as tabulated fields; a
    // description that cannot be read so gives no items, never an error.
    void LerItensDiscriminacao();
    // The public address of the note: as read, else the first web address in OutrasInformacoes,
    // else the environment's template.
    void LerCampoLink();

    IFiscalNFSeXProvider& FpProvider;

private:
    void LerItensServicoJSON(const QString& texto);
    void LerItensServicoTabulados(const QString& texto);
};

} // namespace nfse
