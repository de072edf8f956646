#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TFramePerfil;
}
class QCheckBox;
class QFrame;
class QLabel;

// One program option in the profile editor: its description and the ticks "Acessar" and "Editar".
// The background's "tag" property holds the option's id.
class TFramePerfil : public QWidget {
    Q_OBJECT
public:
    explicit TFramePerfil(QWidget* parent = nullptr);
    ~TFramePerfil() override;

    QFrame* recFundo() const;
    QLabel* lblDescricaoPerfil() const;
    QCheckBox* cbkAcessa() const;
    QCheckBox* cbkEditar() const;

private:
    std::unique_ptr<Ui::TFramePerfil> m_ui;
};
