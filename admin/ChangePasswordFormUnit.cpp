/*
 * Asks for a new administrator password in two masked fields and stores it through the shared
 * SysOption. ChangeAdminPassword runs the dialog modally; OK leads to btnOKClick, which compares
 * the two entries and then sets, saves, announces and accepts, in that order. Cancel only rejects
 * and leaves the options untouched. SysOption must point to the options before OK is pressed.
 */
#include "admin/ChangePasswordFormUnit.h"

#include "admin/DialogButtonsFormUnit.h"
#include "admin/MessageBoxUnit.h"
#include "admin/SysOptionUnit.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// Both fields go through the same trimming, so entries that differ only in what TrimTypedPassword
// removes count as equal, and the trimmed form is what gets stored.
std::string TrimmedEntry(const QLineEdit& edit)
{
    return TrimTypedPassword(edit.text().toStdString());
}
}  // namespace

TChangePasswordForm::TChangePasswordForm(QWidget* owner)
    : QDialog(owner)
    , Image1(new QLabel(this))
    , Label1(new QLabel(QStringLiteral("新密码："), this))
    , Label2(new QLabel(QStringLiteral("新密码确认："), this))
    , edtPswd(new QLineEdit(this))
    , edtConfirmPswd(new QLineEdit(this))
    , btnOK(NewOKButton(this))
    , btnCancel(NewCancelButton(this))
{
    setObjectName(QStringLiteral("ChangePasswordForm"));
    setWindowTitle(QStringLiteral("更改管理员密码"));
    setFixedSize(346, 163);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2->setObjectName(QStringLiteral("Label2"));
    edtPswd->setObjectName(QStringLiteral("edtPswd"));
    MakePasswordField(edtPswd);
    edtConfirmPswd->setObjectName(QStringLiteral("edtConfirmPswd"));
    MakePasswordField(edtConfirmPswd);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* fields = new QGridLayout;
    // The icon spans rows 0 and 1 of the first column, beside both entry fields.
    fields->addWidget(Image1, 0, 0, 2, 1, Qt::AlignTop);
    fields->addWidget(Label1, 0, 1);
    fields->addWidget(edtPswd, 0, 2);
    fields->addWidget(Label2, 1, 1);
    fields->addWidget(edtConfirmPswd, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    AddOKCancelRow(*layout, btnOK, btnCancel);

    setTabOrder(edtPswd, edtConfirmPswd);
    setTabOrder(edtConfirmPswd, btnOK);
    setTabOrder(btnOK, btnCancel);
    edtPswd->setFocus();
    // OK is not connected to accept directly, since btnOKClick must be able to keep the dialog
    // open.
    connect(btnOK, &QPushButton::clicked, this, &TChangePasswordForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TChangePasswordForm::btnOKClick()
{
    const std::string password = TrimmedEntry(*edtPswd);
    // A mismatch returns before SysOption is touched, and both fields keep their text.
    if (password != TrimmedEntry(*edtConfirmPswd)) {
        TMessageBox::Show(this, QStringLiteral("您两次输入的密码不一致，请重新输入！"), QStringLiteral("提示"),
                          TMessageBox::TIcon::Error);
        return;
    }
    // The order matters: if SetPassword or Save throws, the success message and accept() are
    // skipped, so the dialog neither claims success nor closes.
    TMessageBox::ReportErrors(this, [&] {
        SysOption->SetPassword(password);
        SysOption->Save();
        TMessageBox::Show(this, QStringLiteral("管理员密码更改成功！"), QStringLiteral("提示"),
                          TMessageBox::TIcon::Information);
        accept();
    });
}

void ChangeAdminPassword(QWidget* owner)
{
    TChangePasswordForm form(owner);
    // The result is dropped, so the caller does not learn whether the password was changed or the
    // dialog cancelled.
    TMessageBox::ExecModal(form);
}
