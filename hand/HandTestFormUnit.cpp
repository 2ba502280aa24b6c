/*
 * Builds a fixed-size dialog whose buttons drive the device behind the global Hand pointer, and
 * registers it as the test command of ikHand. The port buttons reach the device through a lambda,
 * the card buttons through click handlers wrapped by TMessageBox::Guarded. Those handlers test
 * Hand first, so the dialog can also be shown without a device. ShowHandTestDialog makes a new
 * form for each showing, so no number is carried over from an earlier one.
 */
#include "hand/HandTestFormUnit.h"

#include "admin/MessageBoxUnit.h"
#include "hand/BaseHandUnit.h"
#include "hand/HandKindUnit.h"
#include "interface/KindTestCommandUnit.h"
#include "interface/PortButtonsFormUnit.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

THandTestForm::THandTestForm(QWidget* owner)
    : QDialog(owner)
    , OpenPortBtn(new QPushButton(QStringLiteral("打开串口"), this))
    , beepBtn(new QPushButton(QStringLiteral("Beep"), this))
    , ClosePortBtn(new QPushButton(QStringLiteral("关闭串口"), this))
    , Label1(new QLabel(QStringLiteral("卡号"), this))
    , HandNoTxt(new QLineEdit(this))
    , ReadCardBtn(new QPushButton(QStringLiteral("读卡"), this))
    , WriteCardBtn(new QPushButton(QStringLiteral("写卡"), this))
    , EraseCardBtn(new QPushButton(QStringLiteral("销卡"), this))
{
    setObjectName(QStringLiteral("HandTestForm"));
    setWindowTitle(QStringLiteral("测试"));
    setFixedSize(599, 394);
    OpenPortBtn->setObjectName(QStringLiteral("OpenPortBtn"));
    beepBtn->setObjectName(QStringLiteral("beepBtn"));
    ClosePortBtn->setObjectName(QStringLiteral("ClosePortBtn"));
    Label1->setObjectName(QStringLiteral("Label1"));
    HandNoTxt->setObjectName(QStringLiteral("HandNoTxt"));
    ReadCardBtn->setObjectName(QStringLiteral("ReadCardBtn"));
    WriteCardBtn->setObjectName(QStringLiteral("WriteCardBtn"));
    EraseCardBtn->setObjectName(QStringLiteral("EraseCardBtn"));
    // Push buttons in a QDialog are auto-default, so Enter in the number field would click one of
    // them and could start a card operation. Turning this off leaves Enter to keyPressEvent.
    for (QPushButton* button : {OpenPortBtn, beepBtn, ClosePortBtn, ReadCardBtn, WriteCardBtn, EraseCardBtn})
        button->setAutoDefault(false);

    // Port buttons in a row at the top; the number, "读卡" and "销卡" at the bottom, "写卡" above "销卡".
    auto* layout = new QGridLayout(this);
    AddPortButtonRow(layout, OpenPortBtn, beepBtn, ClosePortBtn);
    layout->addWidget(WriteCardBtn, 2, 4);
    layout->addWidget(Label1, 3, 0, Qt::AlignRight);
    layout->addWidget(HandNoTxt, 3, 1, 1, 2);
    layout->addWidget(ReadCardBtn, 3, 3);
    layout->addWidget(EraseCardBtn, 3, 4);

    // The lambda reads Hand each time it is called instead of keeping the pointer from when the
    // form was built.
    ConnectPortButtons(this, OpenPortBtn, beepBtn, ClosePortBtn, []() -> TPortDevice* { return Hand; });
    connect(ReadCardBtn, &QPushButton::clicked, this, TMessageBox::Guarded(this, &THandTestForm::ReadCardBtnClick));
    connect(WriteCardBtn, &QPushButton::clicked, this, TMessageBox::Guarded(this, &THandTestForm::WriteCardBtnClick));
    connect(EraseCardBtn, &QPushButton::clicked, this, TMessageBox::Guarded(this, &THandTestForm::EraseCardBtnClick));
}

void THandTestForm::keyPressEvent(QKeyEvent* event)
{
    // Enter clicks the focused button, as Space does; in the number field it does nothing.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    // Key_Return is the main key and Key_Enter the one on the keypad. With focus on anything but a
    // push button the cast gives null, and the event goes on to QDialog.
    if (button && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void THandTestForm::ReadCardBtnClick()
{
    // Starts empty, so without a device the field is cleared and does not go on showing the
    // previous card.
    std::string handNo;
    if (Hand)
        Hand->ReadHand(handNo);
    HandNoTxt->setText(QString::fromStdString(handNo));
}

void THandTestForm::WriteCardBtnClick()
{
    // An output only: the text in the number field is not what gets issued. The number put here is
    // dropped, and the field keeps what it showed before.
    std::string handNo;
    if (Hand)
        Hand->IssueHand(handNo);
}

void THandTestForm::EraseCardBtnClick()
{
    // The number is dropped here too, so after an erase the field can still show the card that was
    // last read.
    std::string handNo;
    if (Hand)
        Hand->EraseHand(handNo);
}

void ShowHandTestDialog()
{
    // The form lives on the stack: ExecModal must have finished with it before this function
    // returns and destroys it together with its child widgets.
    THandTestForm form;
    TMessageBox::ExecModal(form);
}

namespace {

// The window's test command of the hand kind.
const TKindTestCommandRegistration HandTestCommand(ikHand, [](QWidget*) { ShowHandTestDialog(); });

}  // namespace
