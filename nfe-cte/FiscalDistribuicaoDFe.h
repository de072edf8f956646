#pragma once

// The national Distribuição DF-e call, one for NF-e and CT-e: the request by last NSU or by key, the
// reading of the answer and the filing of its documents. The kind gives its service and element
// names (Tipo::Distribuicao), the key it asks by, the model of the call and which documents it files
// under which names.

#include "FiscalDocumento.h"
#include "FiscalText.h"
#include "pcnAuxiliar.h"
#include "pcnDistDFeInt.h"

#include <QDir>
#include <QStringList>

#include <memory>

template <class Tipo>
class TDistribuicaoDFeDocumento : public Tipo::WebService {
    using Base = typename Tipo::WebService;
    using Dist = typename Tipo::Distribuicao;

public:
    void Clear() override {
        Base::Clear();
        this->FPStatus = Dist::status;
        this->FPLayout = Dist::layout;
        this->FPArqEnv = QStringLiteral("con-dist-dfe");
        this->FPArqResp = QStringLiteral("dist-dfe");
        this->FPBodyElement = QLatin1String(Dist::corpo);
        this->FPHeaderElement.clear();
        m_ret = std::make_unique<TRetDistDFeInt>(QLatin1String(Dist::tipoDFe));
        ListaArqs.clear();
        NomeArq.clear();
    }

    int cUFAutor = 0;
    QString CNPJCPF;
    QString ultNSU;
    QString NSU;
    QString NomeArq;
    QStringList ListaArqs;
    TRetDistDFeInt& retDistDFeInt() { return *m_ret; }

protected:
    using Base::Base;

    // The access key asked for; empty for a request by NSU.
    virtual const QString& Chave() const = 0;
    // The model part of the services-table section of this call.
    virtual QString ModeloDaConsulta() = 0;
    // The SOAP header this call's layout version takes (none unless the kind says so).
    virtual void AjustarCabecalho() {}
    // The file name of a delivered document with content; empty, with the reason in `motivo` when it
    // is worth a log line, when the document gets none.
    virtual QString NomeDoArquivo(const TdocZipCollectionItem& item, QString& motivo) const = 0;
    // Whether a named document is written to disk (besides the general switch).
    virtual bool SalvarDocumento(const TdocZipCollectionItem&) const { return true; }
    // File documents under their issue date instead of today.
    virtual bool PelaEmissao() const = 0;
    // A stop abandons the request in flight: a pass stores an NSU only after its document is filed.
    bool EhConsulta() const override { return true; }

    void DefinirServicoEAction() override {
        this->FPServico = this->ObterUrlWsdl() + QLatin1String(Dist::servico);
        this->FPSoapAction = this->FPServico + QLatin1String(Dist::acao);
    }

    void DefinirURL() override {
        AjustarCabecalho();
        this->FPVersaoServico.clear();
        this->FPURL.clear();
        const QString modelo = ModeloDaConsulta();
        double versao = Tipo::VersaoParaNumero(this->FPConfiguracoesDoc.Geral().VersaoDF);
        this->FPComponente.TFiscalDFe::LerServicoDeParams(
            modelo, QStringLiteral("AN"), this->FPConfiguracoesDoc.WebServices().Ambiente,
            Tipo::ServicoDoLayout(Dist::layout), versao, this->FPURL, this->FPServico, this->FPSoapAction);
        this->FPVersaoServico = fiscaldoc::versaoTexto(versao);
    }

    void DefinirDadosMsg() override {
        TDistDFeInt req(this->FPVersaoServico,
                        QStringLiteral("xmlns=\"%1\"").arg(QLatin1String(Tipo::nameSpace)),
                        QLatin1String(Dist::grupoMsg), QLatin1String(Dist::consChave),
                        QLatin1String(Dist::tagChave), true);
        req.tpAmb = this->FPConfiguracoesDoc.WebServices().Ambiente;
        req.cUFAutor = cUFAutor;
        req.CNPJCPF = CNPJCPF;
        req.ultNSU = ultNSU.trimmed();
        req.NSU = NSU.trimmed();
        req.Chave = Chave().trimmed();
        this->AjustarOpcoesGerador(req.Gerador.Opcoes);
        req.GerarXML();
        this->FPDadosMsg = req.Gerador.ArquivoFormatoXML;
    }

    bool TratarResposta() override {
        this->FPRetWS = Dist::Resposta(this->FPRetornoWS);
        this->ValidarRespostaVazia();
        // Read once, as received: the documents are already decoded and inflated by the reader, and
        // decoding the answer's text again would turn escaped characters into markup.
        m_ret->Leitor.Arquivo = this->FPRetWS;
        m_ret->LerXml();

        auto& arquivos = this->FPConfiguracoesDoc.Arquivos();
        for (TdocZipCollectionItem& item : m_ret->docZip) {
            NomeArq.clear();
            QString motivo;
            QString nome;
            if (item.XML.isEmpty())
                motivo = QStringLiteral("conteúdo não reconhecido");
            else
                nome = NomeDoArquivo(item, motivo);
            if (nome.isEmpty()) {
                // Nothing from outside names a file unless it has the form of its kind; what cannot
                // be named is not saved, and the log says which document that was.
                if (!motivo.isEmpty()) {
                    bool tratado = false;
                    this->FPComponente.FazerLog(QStringLiteral("Documento de NSU %1 não salvo: %2.")
                                                    .arg(fiscaltext::excerpt(item.NSU, 20), motivo),
                                                tratado);
                }
                continue;
            }
            ListaArqs << nome;
            const QString pasta = PastaDoDocumento(item);
            NomeArq = QDir(pasta).filePath(nome);
            if (arquivos.Salvar && SalvarDocumento(item))
                this->FPComponente.Gravar(nome, item.XML, pasta, true);
        }
        // The status text comes from outside: a real one is at most 255 characters.
        this->FPMsg = fiscaltext::excerpt(m_ret->xMotivo, 255);
        return m_ret->cStat == 137 || m_ret->cStat == 138;
    }

    QString MontarMsgLog() override {
        const TRetDistDFeInt& r = *m_ret;
        return QStringLiteral(
                   "Versão Layout: %1 \r\nAmbiente: %2 \r\nVersão Aplicativo: %3 \r\nStatus Código: %4 \r\n"
                   "Status Descrição: %5 \r\nResposta: %6 \r\nÚltimo NSU: %7 \r\nMáximo NSU: %8 \r\n")
            .arg(r.versao, AmbienteParaTexto(r.tpAmb), r.verAplic, QString::number(r.cStat), r.xMotivo,
                 fiscaldoc::dataHoraTexto(r.dhResp), r.ultNSU, r.maxNSU);
    }

    QString MontarMsgErro(const std::exception&) override {
        return QStringLiteral("WebService Distribuição de DFe:\r\n- Inativo ou Inoperante tente novamente.");
    }

    // A document named by its access key, or empty with the reason.
    static QString PelaChave(const QString& chave, const char* sufixo, QString& motivo) {
        if (!fiscaltext::hasAccessKeyForm(chave)) {
            motivo = QStringLiteral("chave de acesso inválida (\"%1\")").arg(fiscaltext::excerpt(chave, 60));
            return QString();
        }
        return chave + QLatin1String(sufixo);
    }
    // An event named by the digits of its id, or empty with the reason.
    static QString PeloId(const QString& id, const QString& digitos, const char* sufixo, QString& motivo) {
        if (digitos.isEmpty()) {
            motivo =
                QStringLiteral("identificador de evento inválido (\"%1\")").arg(fiscaltext::excerpt(id, 60));
            return QString();
        }
        return digitos + QLatin1String(sufixo);
    }

private:
    static bool Evento(TSchemaDFe schema) {
        return schema == TSchemaDFe::schresEvento || schema == TSchemaDFe::schprocEventoNFe ||
               schema == TSchemaDFe::schprocEventoCTe;
    }

    QString PastaDoDocumento(const TdocZipCollectionItem& item) {
        auto& arquivos = this->FPConfiguracoesDoc.Arquivos();
        QDateTime data = QDateTime::currentDateTime();
        if (PelaEmissao()) {
            data = item.resDFe.dhEmi;
            if (!data.isValid())
                data = item.resEvento.dhEvento;
            if (!data.isValid())
                data = item.procEvento.dhEvento;
        }
        if (item.schema == TSchemaDFe::schresEvento)
            return arquivos.GetPathDownloadEvento(item.resEvento.tpEvento, item.resDFe.xNome,
                                                  item.resEvento.CNPJCPF, item.resDFe.IE, data);
        if (Evento(item.schema))
            return arquivos.GetPathDownloadEvento(item.procEvento.tpEvento, item.resDFe.xNome,
                                                  item.procEvento.CNPJ, item.resDFe.IE, data);
        return arquivos.GetPathDownload(item.resDFe.xNome, item.resDFe.CNPJCPF, item.resDFe.IE, data);
    }

    std::unique_ptr<TRetDistDFeInt> m_ret;
};
