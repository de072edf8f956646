#pragma once

// Routines shared by the fiscal message writers and readers: state codes, the parts and check
// digit of the 44-digit access key, document checks, the XML date-time with its UTC offset and the
// time-zone settings behind it, and the preparation and decoding of text for XML.

#include <QDateTime>
#include <QString>
#include <QVariant>

enum class TTimeZoneModoDeteccao { tzSistema, tzPCN, tzManual };

// How the UTC offset of written date-times is found.
class TTimeZoneConf {
public:
    TTimeZoneModoDeteccao ModoDeteccao = TTimeZoneModoDeteccao::tzSistema;
    QString TimeZoneStr; // the fixed offset of tzManual, such as "-03:00"

    void Assign(const TTimeZoneConf& source) { *this = source; }
    bool operator==(const TTimeZoneConf&) const = default;
};

// The process-wide settings the date-time routines read: a snapshot, safe to take from any thread.
TTimeZoneConf ConfiguracaoFusoHorario();
// Replaces the process-wide settings at once (each service run installs its component's).
void DefinirConfiguracaoFusoHorario(const TTimeZoneConf& conf);

QString SiglaUFDoCodigoIBGE(int codigo);
bool CodigoUFValido(int codigo);
bool SiglaUFValida(const QString& uf);

bool ChaveAcessoValida(const QString& chave);
// The check digit of the first 43 digits of the text (other characters dropped); false when the
// text does not hold exactly 43 digits.
bool DigitoDaChave(const QString& texto, int& digito);
bool AnoMesValido(const QString& aamm);
QString ModeloDaChave(const QString& chave);
int CUFDaChave(const QString& chave);
int SerieDaChave(const QString& chave);
int TipoEmissaoDaChave(const QString& chave);
QString CNPJCPFDaChave(const QString& chave);

bool CNPJValido(const QString& cnpj);
bool CPFValido(const QString& cpf);
// The state registration is valid for the state `uf` (one of the 27, case ignored) by that state's
// published check-digit rule: dots, dashes, slashes and spaces are ignored, any other letter is
// refused except the "P" that opens a rural producer's registration in SP, and "ISENTO" (an
// exempt contributor) is valid in every state.
bool IEValida(const QString& ie, const QString& uf);
bool TextoNumericoValido(const QString& texto);
QString InteiroParaTextoComZeros(qint64 valor, int tamanho);
QVariant EscolherVariant(bool condicao, const QVariant& seVerdadeiro, const QVariant& seFalso);

// "YYYY-MM-DDThh:nn:ss", no fractions, no offset.
QString DataHoraParaXML(const QDateTime& dataHora);
// "±hh:mm" by the process-wide settings.
QString FusoHorarioParaXML(const QString& uf, const QDateTime& dataHora);

QString PrepararTextoXML(bool retirarEspacos, const QString& texto, bool retirarAcentos,
                         bool substituirQuebras, const QString& quebraLinha);
QString DecodificarTextoXML(const QString& texto);
// `lista` is "|a|b|": true when the tag begins with one of its non-empty entries.
bool TagNaLista(const QString& tag, const QString& lista);
// First 1-based position of `sub` at or after `inicio`; 0 when none.
int PosicaoAPartirDe(const QString& sub, const QString& texto, int inicio);
