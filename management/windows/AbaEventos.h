#pragma once

#include "Rest.Conexao.Tarvelin.h"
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

    // The note's events as the server has them (a worker's read; a failed read is a note without
    // events). The first row's NFE_EVENTOS_ID above 0 tells that there is at least one.
    static TFDMemTable getEventos(const TRestServerConfig& servidor, const QString& iIdNFe);
    static bool temEventos(const TFDMemTable& eventos);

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
