#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class PopupCfop;
}

// The list of the CFOP whose items keep their use type, read-only, over the management window.
class PopupCfop : public QDialog {
    Q_OBJECT
public:
    explicit PopupCfop(QWidget* parent);
    ~PopupCfop() override;

    QString texto() const;
    void Rectangle34Click();

private:
    std::unique_ptr<Ui::PopupCfop> m_ui;
};
