#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class PopupTipoItem;
}
class QComboBox;
class QPushButton;

// The use type for all (or the ticked) items of the note. The tab that opens it does the save.
class PopupTipoItem : public QDialog {
    Q_OBJECT
public:
    PopupTipoItem(const QStringList& tipos, QWidget* parent);
    ~PopupTipoItem() override;

    QComboBox* combo() const;
    QPushButton* gravar() const;
    void Rectangle35Click();

private:
    std::unique_ptr<Ui::PopupTipoItem> m_ui;
};
