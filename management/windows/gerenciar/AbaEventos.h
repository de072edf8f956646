#pragma once

#include "TFDMemTable.h"

#include <QWidget>

#include <memory>

namespace Ui {
class TAbaEventos;
}
class QPushButton;
class QTableView;
class TFDMemTableModel;

// The management window's event tab: the events recorded for one note, newest first.
class TAbaEventos : public QWidget {
    Q_OBJECT
public:
    explicit TAbaEventos(QWidget* parent = nullptr);
    ~TAbaEventos() override;

    // Shows the events of the note with this number, series and key.
    void mostrar(TFDMemTable eventos, const QString& numero, const QString& serie, const QString& chave);

    QTableView* grade() const;
    QPushButton* btnVoltarEventosNFe() const;
    const TFDMemTable& eventos() const { return tableViewEvento; }

private:
    std::unique_ptr<Ui::TAbaEventos> m_ui;
    TFDMemTable tableViewEvento;
    TFDMemTableModel* m_modelo = nullptr;
};
