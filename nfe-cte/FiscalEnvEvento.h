#pragma once

// What the NF-e and CT-e event receptions share: the answer objects, the reading of the answer, the
// keeping of each processed event and the log text. The kind gives its status, layout, answer element
// names and accepted statuses (Tipo::EnvEvento); how it writes, signs and addresses the events and
// how it pairs events with answer items stay with the kind.

#include "FiscalDFeUtil.h"
#include "FiscalDocumento.h"
#include "FiscalText.h"
#include "pcnAuxiliar.h"

#include <QDir>

#include <memory>

template <class Tipo>
class TEnvEventoDocumento : public Tipo::WebService {
    using Base = typename Tipo::WebService;
    using Env = typename Tipo::EnvEvento;
    using Evento_t = typename Env::Evento;
    using Retorno_t = typename Env::Retorno;

public:
    void Clear() override {
        Base::Clear();
        this->FPStatus = Env::status;
        this->FPLayout = Env::layout;
        this->FPArqEnv = QStringLiteral("ped-eve");
        this->FPArqResp = QStringLiteral("eve");
        cStat = 0;
        xMotivo.clear();
        CNPJ.clear();
        TpAmb = this->FPConfiguracoesDoc.WebServices().Ambiente;
        m_retorno = std::make_unique<Retorno_t>();
    }

    qint64 idLote = 0;
    int cStat = 0;
    QString xMotivo;
    TpcnTipoAmbiente TpAmb = TpcnTipoAmbiente::taHomologacao;
    QString CNPJ;
    QString IE;
    Retorno_t& EventoRetorno() { return *m_retorno; }

protected:
    TEnvEventoDocumento(typename Tipo::Componente& owner, Evento_t& evento)
        : Base(owner)
        , FEvento(evento) {}

    // Reads the answer into EventoRetorno and the batch status; true when the lot was accepted.
    bool LerResposta() {
        FEvento.idLote = idLote;
        this->FPRetWS = Env::Resposta(this->FPRetornoWS);
        this->ValidarRespostaVazia();
        // Read once, as received: decoding the text first would turn escaped characters into markup.
        m_retorno->Leitor.Arquivo = this->FPRetWS;
        // An answer read only in part is no answer to act on: the events' results would be half there.
        if (!m_retorno->LerXml() && !m_retorno->ErroLeitura.isEmpty())
            throw EFiscalDFeException(fiscaldoc::kRespostaIlegivel + m_retorno->ErroLeitura);
        cStat = m_retorno->cStat;
        xMotivo = m_retorno->xMotivo;
        TpAmb = m_retorno->tpAmb;
        // The reason comes from outside: a real one is at most 255 characters.
        this->FPMsg = fiscaltext::excerpt(xMotivo, 255);
        return Env::LoteAceito(cStat);
    }

    // The authority's result of one event, copied into the event's own result.
    template <class Ret>
    static void CopiarResultado(Ret& ret, const Ret& resposta) {
        ret.tpAmb = resposta.tpAmb;
        ret.nProt = resposta.nProt;
        ret.dhRegEvento = resposta.dhRegEvento;
        ret.cStat = resposta.cStat;
        ret.xMotivo = resposta.xMotivo;
    }

    // Keeps a processed event in the event's result and in the answer's item; when there is one,
    // saving is on and the event's id gave its digits, it is also written in the event folder.
    template <class InfEvento, class Ret>
    void GuardarProcessado(QString processado, const QString& digitos, const InfEvento& e, Ret& ret,
                           Ret& resposta) {
        if (!processado.isEmpty()) {
            processado = ComDeclaracaoUTF8(processado);
            if (this->FPConfiguracoesDoc.Arquivos().Salvar && !digitos.isEmpty()) {
                const QString pasta = this->FPConfiguracoesDoc.Arquivos().GetPathEvento(
                    FEvento.Evento.Items(0).InfEvento.tpEvento, e.CNPJ, e.detEvento.IE, QDateTime());
                const QString nome = digitos + QLatin1String(Env::sufixoProcessado);
                this->FPComponente.Gravar(nome, processado, pasta);
                ret.NomeArquivo = QDir(pasta).filePath(nome);
                resposta.NomeArquivo = ret.NomeArquivo;
            }
        }
        // The processed event is kept exactly as built: what is in memory is what is on disk.
        ret.XML = processado;
        resposta.XML = processado;
    }

    QString MontarMsgLog() override {
        const Retorno_t& r = *m_retorno;
        QString msg =
            QStringLiteral("Versão Layout: %1 \r\nAmbiente: %2 \r\nVersão Aplicativo: %3 \r\n"
                           "Status Código: %4 \r\nStatus Descrição: %5 \r\n")
                .arg(r.versao, AmbienteParaTexto(r.tpAmb), r.verAplic, QString::number(r.cStat), r.xMotivo);
        if (!r.retEvento.empty())
            msg += QStringLiteral("Recebimento: %1 \r\n")
                       .arg(fiscaldoc::dataHoraTexto(Env::Resultado(r.retEvento.front()).dhRegEvento));
        return msg;
    }

    QString PrefixoArquivo() override { return QString::number(idLote); }

    Evento_t& FEvento;
    std::unique_ptr<Retorno_t> m_retorno;
};
