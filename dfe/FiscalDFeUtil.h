#pragma once

#include <QString>

// True when the text already carries an XML signature ("<signature" in any letter case); such a
// text is never encoded again.
bool XMLContemAssinatura(const QString& xml);

// The state and name of an IBGE municipality code, from the municipality table (its cache file
// "FiscalIBGE.txt" lives in `pasta`, or in the program's data folder when `pasta` is blank). Both
// results are empty when the code's state prefix is not valid or the code is unknown; with
// `levantarErro`, a lookup that fails (rather than finding nothing) raises EFiscalDFeException.
void DadosDoMunicipio(int codigo, QString& uf, const QString& pasta, QString& municipio, bool levantarErro);
