/*
 * Builds a fixed-size dialog of port, channel, card number and password controls and turns its
 * clicks into calls on the device pointer Member. The port buttons are wired by
 * ConnectPortButtons, while reading and writing run in the form's own handlers, wrapped by
 * TMessageBox::Guarded. Both handlers work out the channel from the combo box text at the moment
 * of the click. A static registration at the end ties the dialog to the member kind, as that
 * kind's test command.
 */
#include "member/MemberTestFormUnit.h"

#include "admin/MessageBoxUnit.h"
#include "interface/KindTestCommandUnit.h"
#include "interface/PortButtonsFormUnit.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberKindUnit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <iterator>
#include <string>

namespace {

// Serves both as the list item and as the text Channel() compares with, so the two cannot drift
// apart.
const QString HotelChannelText = QStringLiteral("酒店会员卡");
const QString AllianceChannelText = QStringLiteral("星桥联盟卡");

// Hands back the widget it was given, so that a member initializer can create and name it in one
// expression.
template <typename TWidget>
TWidget* Named(TWidget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

TMemberTestForm::TMemberTestForm(QWidget* owner)
    : QDialog(owner)
    , OpenPortBtn(Named(new QPushButton(QStringLiteral("打开串口"), this), "OpenPortBtn"))
    , ClosePortBtn(Named(new QPushButton(QStringLiteral("关闭串口"), this), "ClosePortBtn"))
    , beepBtn(Named(new QPushButton(QStringLiteral("Beep"), this), "beepBtn"))
    , Label3(Named(new QLabel(QStringLiteral("类型"), this), "Label3"))
    , ChannelCmb(Named(new QComboBox(this), "ChannelCmb"))
    , Label1(Named(new QLabel(QStringLiteral("卡号"), this), "Label1"))
    , CardNoEdit(Named(new QLineEdit(this), "CardNoEdit"))
    , Label2(Named(new QLabel(QStringLiteral("密码:"), this), "Label2"))
    , PasswordEdit(Named(new QLineEdit(this), "PasswordEdit"))
    , ReadCardBtn(Named(new QPushButton(QStringLiteral("读卡"), this), "ReadCardBtn"))
    , WriteCardBtn(Named(new QPushButton(QStringLiteral("写卡"), this), "WriteCardBtn"))
{
    setObjectName(QStringLiteral("MemberTestForm"));
    setWindowTitle(QStringLiteral("测试"));
    setFixedSize(441, 311);
    ChannelCmb->setEditable(true);
    // A typed text stays a text of the edit field; it never becomes an item of the list.
    ChannelCmb->setInsertPolicy(QComboBox::NoInsert);
    ChannelCmb->addItems({HotelChannelText, AllianceChannelText});
    ChannelCmb->setCurrentIndex(0);
    // Push buttons in a QDialog are auto-default, so Enter in an edit field would click one of
    // them; turning this off keeps Enter from starting a card command.
    for (QPushButton* button : {OpenPortBtn, ClosePortBtn, beepBtn, ReadCardBtn, WriteCardBtn})
        button->setAutoDefault(false);

    // Port buttons in a row at the top; channel, card number and password rows; read and write below.
    auto* layout = new QGridLayout(this);
    AddPortButtonRow(layout, OpenPortBtn, beepBtn, ClosePortBtn);
    layout->addWidget(Label3, 2, 0, Qt::AlignRight);
    layout->addWidget(ChannelCmb, 2, 1, 1, 2);
    layout->addWidget(Label1, 3, 0, Qt::AlignRight);
    layout->addWidget(CardNoEdit, 3, 1, 1, 2);
    layout->addWidget(Label2, 4, 0, Qt::AlignRight);
    layout->addWidget(PasswordEdit, 4, 1, 1, 2);
    layout->setRowStretch(5, 1);
    layout->addWidget(ReadCardBtn, 6, 1);
    layout->addWidget(WriteCardBtn, 6, 2);

    QWidget* const tabOrder[] = {OpenPortBtn, ClosePortBtn, CardNoEdit, PasswordEdit,
                                 ReadCardBtn, WriteCardBtn, beepBtn,    ChannelCmb};
    // Starts at 1 because each step links a widget to the one before it.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // The lambda looks Member up each time it is called instead of capturing its present value.
    ConnectPortButtons(this, OpenPortBtn, beepBtn, ClosePortBtn, []() -> TPortDevice* { return Member; });
    connect(ReadCardBtn, &QPushButton::clicked, this, TMessageBox::Guarded(this, &TMemberTestForm::ReadCardBtnClick));
    connect(WriteCardBtn, &QPushButton::clicked, this, TMessageBox::Guarded(this, &TMemberTestForm::WriteCardBtnClick));
}

int32_t TMemberTestForm::Channel() const
{
    // The editable box can show text that matches no item, so the text is compared and not the
    // index.
    return ChannelCmb->currentText() == HotelChannelText ? HotelMemberChannel : AllianceMemberChannel;
}

void TMemberTestForm::ReadCardBtnClick()
{
    // All five start empty, so a click without a device clears both edit fields.
    std::string cardNo, password, expireDate, guestName, score;
    if (Member)
        Member->ReadMemberCard(false, cardNo, password, expireDate, guestName, score, Channel());
    CardNoEdit->setText(QString::fromStdString(cardNo));
    PasswordEdit->setText(QString::fromStdString(password));
}

void TMemberTestForm::WriteCardBtnClick()
{
    // Without a device the click has no effect.
    if (Member)
        Member->WriteMemberCard(CardNoEdit->text().toStdString(), "", "", "", Channel());
}

void ShowMemberTestDialog()
{
    // The form lives on the stack, so its child widgets are destroyed with it once ExecModal
    // returns.
    TMemberTestForm form;
    TMessageBox::ExecModal(form);
}

namespace {

// The window's test command of the member kind.
const TKindTestCommandRegistration MemberTestCommand(ikMember, [](QWidget*) { ShowMemberTestDialog(); });

}  // namespace
