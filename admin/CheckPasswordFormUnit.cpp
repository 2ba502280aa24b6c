/*
 * Asks for the administrator password and turns the outcome into a bool. CheckAdminPassword runs
 * the dialog modally, and btnOKClick lets SysOption judge the typed text. Only a match calls
 * accept; a wrong entry leaves the modal loop running, so the operator can try again or cancel.
 */
#include "admin/CheckPasswordFormUnit.h"

#include "admin/DialogButtonsFormUnit.h"
#include "admin/MessageBoxUnit.h"
#include "admin/SysOptionUnit.h"

#include <QGridLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

TCheckPasswordForm::TCheckPasswordForm(QWidget* owner)
    : QDialog(owner)
    , Image1(new QLabel(this))
    , Label1(new QLabel(QStringLiteral("密码："), this))
    , edtPswd(new QLineEdit(this))
    , btnOK(NewOKButton(this))
    , btnCancel(NewCancelButton(this))
{
    setObjectName(QStringLiteral("CheckPasswordForm"));
    setWindowTitle(QStringLiteral("请输入管理员密码"));
    setFixedSize(306, 140);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    Label1->setObjectName(QStringLiteral("Label1"));
    edtPswd->setObjectName(QStringLiteral("edtPswd"));
    MakePasswordField(edtPswd);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* fields = new QGridLayout;
    fields->addWidget(Image1, 0, 0, 1, 1, Qt::AlignTop);
    fields->addWidget(Label1, 0, 1);
    fields->addWidget(edtPswd, 0, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    AddOKCancelRow(*layout, btnOK, btnCancel);

    setTabOrder(edtPswd, btnOK);
    setTabOrder(btnOK, btnCancel);
    edtPswd->setFocus();
    // The click goes through btnOKClick, because connecting it to accept would let any entry pass.
    connect(btnOK, &QPushButton::clicked, this, &TCheckPasswordForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCheckPasswordForm::btnOKClick()
{
    // With no SysOption there is nothing to compare with, so the entry is refused like a wrong
    // password.
    if (SysOption && SysOption->CheckPassword(edtPswd->text().toStdString())) {
        accept();
        return;
    }
    TMessageBox::Show(this, QStringLiteral("密码错误 ！"), QStringLiteral("提示"), TMessageBox::TIcon::Error);
    // The click on OK moved the focus away, so it is put back for the next try.
    edtPswd->setFocus();
}

bool CheckAdminPassword(QWidget* owner)
{
    TCheckPasswordForm form(owner);
    // Cancel, Escape and closing the window all end in Rejected and so give false. The form and
    // the text typed into it are destroyed on return.
    return TMessageBox::ExecModal(form) == QDialog::Accepted;
}
