/*
 * Shows the AutoReadHand option in a small dialog and saves the options on OK. The constructor
 * ends with FormCreate, which copies the global Option into the check box; OKBtnClick copies it
 * back, saves and accepts. Cancel closes the dialog without touching Option.
 */
#include "hand/OptionFormUnit.h"

#include "admin/DialogButtonsFormUnit.h"
#include "admin/MessageBoxUnit.h"
#include "hand/HandOptionUnit.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

TOptionForm::TOptionForm(QWidget* owner)
    : QDialog(owner)
    , OKBtn(NewOKButton(this))
    , CancelBtn(NewCancelButton(this))
    , AutoReadChk(new QCheckBox(QStringLiteral("自动读卡"), this))
{
    setObjectName(QStringLiteral("OptionForm"));
    setWindowTitle(QStringLiteral("KX720手牌接口配置"));
    setFixedSize(315, 215);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    AutoReadChk->setObjectName(QStringLiteral("AutoReadChk"));
    // The box cannot be changed by the user, so OK writes back the value that FormCreate loaded.
    AutoReadChk->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AutoReadChk);
    AddOKCancelRow(*layout, OKBtn, CancelBtn);

    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, AutoReadChk);
    connect(OKBtn, &QPushButton::clicked, this, &TOptionForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TOptionForm::CancelBtnClick);
    FormCreate();
}

void TOptionForm::FormCreate()
{
    // Without an Option object the box is shown unchecked.
    AutoReadChk->setChecked(Option && Option->AutoReadHand);
}

void TOptionForm::OKBtnClick()
{
    // The order matters: an exception from Save skips the restart message, so the user is not told
    // to restart for settings that were not stored. accept stands outside the guarded part.
    TMessageBox::ReportErrors(this, [this] {
        Option->AutoReadHand = AutoReadChk->isChecked();
        Option->Save();
        TMessageBox::Show(this, QStringLiteral("请重新启动程序,以启用设置的参数！"), QStringLiteral("提示"),
                          TMessageBox::TIcon::Information);
    });
    accept();
}

void TOptionForm::CancelBtnClick()
{
    reject();
}

void ShowHandOptionDialog()
{
    TOptionForm form;
    TMessageBox::ExecModal(form);
}
