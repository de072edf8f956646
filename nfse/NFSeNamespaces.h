#pragma once

// Every XML namespace the NFS-e client writes or expects, named by its role. The ABRASF ones are
// those of the official schemas; the providers' own hosts are fixed here once, and the local
// stand-in of the municipal services answers with these same values.
namespace nfse::ns {

inline constexpr char Soap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char Soap12[] = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr char XmlDSig[] = "http://www.w3.org/2000/09/xmldsig#";

inline constexpr char AbrasfV1[] = "http://www.abrasf.org.br/ABRASF/arquivos/nfse.xsd";
inline constexpr char AbrasfV2[] = "http://www.abrasf.org.br/nfse.xsd";

inline constexpr char Betha[] = "http://www.betha.com.br/e-nota-contribuinte-ws";
// BHISS messages are ABRASF 1.00 messages in this namespace, not ABRASF 1.00's: they validate
// against the build's copy of the official schema with its namespace moved to this one (the build
// reads the value from this line).
inline constexpr char BhissMensagens[] = "http://www.abrasf.org.br/nfse.xsd";
inline constexpr char BhissServico[] = "http://ws.bhiss.pbh.gov.br";
inline constexpr char FintelIssServico[] = "http://iss.fintel.com.br/ws";
inline constexpr char GinfesCabecalho[] = "http://www.ginfes.com.br/cabecalho_v03.xsd";
inline constexpr char GinfesConsulta[] = "http://www.ginfes.com.br/servico_consultar_nfse_envio_v03.xsd";
inline constexpr char GinfesTipos[] = "http://www.ginfes.com.br/tipos_v03.xsd";
inline constexpr char GinfesServico[] = "http://producao.ginfes.com.br";
inline constexpr char GinfesServicoHomologacao[] = "http://homologacao.ginfes.com.br";
inline constexpr char GinfesEnviarLote[] = "http://www.ginfes.com.br/servico_enviar_lote_rps_envio_v03.xsd";
inline constexpr char GinfesConsultaSituacao[] =
    "http://www.ginfes.com.br/servico_consultar_situacao_lote_rps_envio_v03.xsd";
inline constexpr char GinfesConsultaLote[] =
    "http://www.ginfes.com.br/servico_consultar_lote_rps_envio_v03.xsd";
inline constexpr char GinfesConsultaRps[] =
    "http://www.ginfes.com.br/servico_consultar_nfse_rps_envio_v03.xsd";
inline constexpr char GinfesCancelar[] = "http://www.ginfes.com.br/servico_cancelar_nfse_envio";
inline constexpr char IssCuritibaMensagens[] = "http://www.e-governeapps2.com.br/iss/nfse.xsd";
inline constexpr char IssCuritibaServico[] = "http://www.e-governeapps2.com.br/";
inline constexpr char IssFortalezaProducao[] =
    "http://iss.sefin.fortaleza.ce.gov.br/grpfor-iss/ServiceGinfesImplService";
inline constexpr char IssFortalezaHomologacao[] =
    "http://isshomo.sefin.fortaleza.ce.gov.br/grpfor-iss/ServiceGinfesImplService";
inline constexpr char IssDsfLote[] = "http://localhost:8080/WsNFe2/lote";
inline constexpr char IssDsfTipos[] = "http://localhost:8080/WsNFe2/tp";
inline constexpr char IssDsfEsquemaConsultaNotas[] = "http://localhost:8080/WsNFe2/xsd/ReqConsultaNotas.xsd";
inline constexpr char SigIssServico[] = "urn:sigiss_ws";

} // namespace nfse::ns
