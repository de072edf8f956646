#pragma once

#include "pcnConversao.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// Options of a message writer; the service pipeline copies the component's settings into them.
struct TGeradorOpcoes {
    QChar DecimalChar = u'.';
    bool SomenteValidar = false;
    bool IdentarXML = false;
    bool RetirarEspacos = true;
    bool RetirarAcentos = true;
    int NivelIdentacao = 0;
    int TamanhoIdentacao = 3;
    bool SuprimirDecimais = false;
    bool TagVaziaNoFormatoResumido = true;
    QString FormatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    QString QuebraLinha;
};

// Builds a request message as text, tag by tag, checking each field against the schema's size and
// occurrence rules and collecting readable alerts instead of failing.
class TGerador {
public:
    QString ArquivoFormatoXML;
    QStringList ListaDeAlertas;
    QString TagNivel;
    QString IDNivel;
    TGeradorOpcoes Opcoes;
    QString Prefixo;
    QString IgnorarTagNivel;
    QString IgnorarTagIdentacao;

    // An opening tag, or a closing one when `TAG` begins with "/"; `TAG` may carry attributes.
    void wGrupo(const QString& TAG, const QString& ID = QString(), bool Identar = true);
    void wCampo(TpcnTipoCampo Tipo, const QString& ID, const QString& TAG, int min, int max, int ocorrencias,
                const QVariant& valor, const QString& Descricao = QString(), bool ParseTextoXML = true,
                const QString& Atributo = QString());
    void wCampoCNPJCPF(const QString& ID1, const QString& ID2, const QString& CNPJCPF,
                       bool obrigatorio = true, bool PreencheZeros = true);
    void wAlerta(const QString& ID, const QString& TAG, const QString& Descricao, const QString& Alerta);
    void wTexto(const QString& Texto);

private:
    QString indentation() const;
    QString prefixed(const QString& tag) const;
};
