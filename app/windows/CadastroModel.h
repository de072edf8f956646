#pragma once

#include "TFDMemTableModel.h"

#include <QIcon>

class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

// The grid model of the registration lists: the table's columns, with the situation column ("A"
// active, "I" inactive) drawn as a picture instead of its letter. Tests read PapelSituacao.
class CadastroModel : public TFDMemTableModel {
    Q_OBJECT
public:
    // The picture's name: "check-circle", "close-circle", or empty for any other value.
    static constexpr int PapelSituacao = Qt::UserRole + 1;

    CadastroModel(TFDMemTable& tabela, QList<TFDMemTableColuna> colunas, QString campoSituacao = {},
                  QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    static QIcon icone(const QString& nome);

private:
    QString m_campoSituacao;
};

namespace Cadastro {

// Binds a list grid: the model behind a proxy that sorts on a header click by the stored values,
// the columns' widths, and the hidden columns (by field).
void configurarGrade(QTableView* grade, QSortFilterProxyModel* proxy, CadastroModel* modelo,
                     const QList<int>& larguras, const QStringList& ocultos = {});
// The table row (0-based) of the grid's current row; -1 when none.
int linhaAtual(const QTableView* grade, const QSortFilterProxyModel* proxy);
// Puts a stored value into a field without cutting it: a value longer than the field's limit widens
// the field for itself, and the save then refuses it.
void definirTexto(QLineEdit* campo, const QString& texto, int limite);
// What is typed into the field turns into upper case.
void maiusculas(QLineEdit* campo);
// The menu and page buttons fade to 0.2 opacity while the mouse pointer is over them.
void realcarAoPassar(const QList<QWidget*>& botoes);

} // namespace Cadastro
