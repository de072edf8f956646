/*
 * Loads the form of one profile option and exposes its widgets, which callers read and change
 * directly.
 */
#include "uFramePerfil.h"
#include "ui_uFramePerfil.h"

TFramePerfil::TFramePerfil(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::TFramePerfil>()) {
    m_ui->setupUi(this);
}

// Defined here, where Ui::TFramePerfil is complete, as unique_ptr needs.
TFramePerfil::~TFramePerfil() = default;

QFrame* TFramePerfil::recFundo() const {
    return m_ui->recFundo;
}
QLabel* TFramePerfil::lblDescricaoPerfil() const {
    return m_ui->lblDescricaoPerfil;
}
QCheckBox* TFramePerfil::cbkAcessa() const {
    return m_ui->cbkAcessa;
}
QCheckBox* TFramePerfil::cbkEditar() const {
    return m_ui->cbkEditar;
}
