/*
 * Supplies the parts the dialogs share, so that their buttons and password fields look and behave
 * alike.
 */
#include "admin/DialogButtonsFormUnit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

QPushButton* NewOKButton(QWidget* dialog)
{
    auto* button =
        new QPushButton(dialog->style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("确定"), dialog);
    // Pressing Enter in one of the dialog's entry fields then clicks this button.
    button->setDefault(true);
    return button;
}

QPushButton* NewCancelButton(QWidget* dialog)
{
    return new QPushButton(dialog->style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("取消"),
                           dialog);
}

void AddOKCancelRow(QVBoxLayout& layout, QPushButton* ok, QPushButton* cancel)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout.addStretch();
    // The outer layout takes ownership of the row; the buttons themselves stay children of the
    // dialog.
    layout.addLayout(buttons);
}

void MakePasswordField(QLineEdit* edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // 42 is the character code of "*".
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}
