/*
 * Builds a fixed-size dialog in the constructor's initializer list, then connects its buttons and
 * fills in a default stay. Reads and erases go straight to the global Doorlock and do nothing to
 * it when it is null. A write gathers the fields into a TDoorCardIssue and goes through
 * IssueDoorCard, the same path as a PMS request. A static registration at the end makes the dialog
 * the test command of the doorlock kind.
 */
#include "doorlock/DoorlockTestFormUnit.h"

#include "admin/MessageBoxUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DateTimeUnit.h"
#include "doorlock/DoorCardIssueUnit.h"
#include "doorlock/DoorlockKindUnit.h"
#include "interface/KindTestCommandUnit.h"
#include "interface/PortButtonsFormUnit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <string>

namespace {

constexpr int32_t MinutesPerDay = 1440;
const char* const TestGuestName = "Test";

// Returns the widget in its own type, so a typed member can be initialized from the new-expression
// in one step. Positions are relative to the dialog, the parent of each widget.
template <typename TWidget>
TWidget* Place(TWidget* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A label sized to its caption.
QLabel* PlaceLabel(QLabel* label, const char* name, int left, int top)
{
    // The caption must already be set here, because adjustSize takes the size from it.
    label->setObjectName(QString::fromLatin1(name));
    label->adjustSize();
    label->move(left, top);
    return label;
}

// The typed text in UTF-8, with surrounding spaces kept.
std::string Text(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

}  // namespace

// Each widget gets the dialog as parent, which deletes it, so the raw pointers need no cleanup.
// Creation follows the declaration order in the header and also gives Qt's default tab order, so
// moving a member changes the way Tab travels.
TDoorlockTestForm::TDoorlockTestForm(QWidget* owner)
    : QDialog(owner)
    , OpenPortBtn(Place(new QPushButton(QStringLiteral("打开串口"), this), "OpenPortBtn", 144, 24, 75, 25))
    , beepBtn(Place(new QPushButton(QStringLiteral("Beep"), this), "beepBtn", 280, 24, 75, 25))
    , ClosePortBtn(Place(new QPushButton(QStringLiteral("关闭串口"), this), "ClosePortBtn", 424, 24, 75, 25))
    , Label2(PlaceLabel(new QLabel(QStringLiteral("楼号:"), this), "Label2", 104, 152))
    , RoomBuildingCodeTxt(Place(new QLineEdit(QStringLiteral("00"), this), "RoomBuildingCodeTxt", 160, 152, 71, 21))
    , Label3(PlaceLabel(new QLabel(QStringLiteral("楼层:"), this), "Label3", 248, 152))
    , RoomFloorCodeTxt(Place(new QLineEdit(QStringLiteral("01"), this), "RoomFloorCodeTxt", 280, 152, 71, 21))
    , Label4(PlaceLabel(new QLabel(QStringLiteral("房号:"), this), "Label4", 392, 152))
    , RoomNoTxt(Place(new QLineEdit(QStringLiteral("01"), this), "RoomNoTxt", 424, 152, 71, 21))
    , Label7(PlaceLabel(new QLabel(QStringLiteral("起始时间："), this), "Label7", 96, 200))
    , CheckInDateTimeTxt(Place(new QLineEdit(this), "CheckInDateTimeTxt", 160, 200, 121, 21))
    , Label8(PlaceLabel(new QLabel(QStringLiteral("到"), this), "Label8", 304, 200))
    , CheckOutDateTimeTxt(Place(new QLineEdit(this), "CheckOutDateTimeTxt", 336, 200, 121, 21))
    , WriteCardBtn(Place(new QPushButton(QStringLiteral("写卡"), this), "WriteCardBtn", 424, 248, 75, 25))
    , IsCopyCheckBox(Place(new QCheckBox(QStringLiteral("复制"), this), "IsCopyCheckBox", 320, 256, 57, 17))
    , Label1(PlaceLabel(new QLabel(QStringLiteral("卡号"), this), "Label1", 104, 312))
    , CardNoTxt(Place(new QLineEdit(this), "CardNoTxt", 160, 304, 121, 21))
    , ReadCardBtn(Place(new QPushButton(QStringLiteral("读卡"), this), "ReadCardBtn", 320, 304, 75, 25))
    , EraseCardBtn(Place(new QPushButton(QStringLiteral("销卡"), this), "EraseCardBtn", 424, 304, 75, 25))
{
    setObjectName(QStringLiteral("DoorlockTestForm"));
    setWindowTitle(QStringLiteral("测试"));
    // No layout manages the widgets, so the size is fixed around their coordinates: the rightmost
    // edge is 424 + 75 = 499, the lowest 304 + 25 = 329.
    setFixedSize(599, 394);
    // Buttons in a QDialog are auto-default, so without this Enter in a text field would click one
    // of them and could start a device command.
    for (QPushButton* button : {OpenPortBtn, beepBtn, ClosePortBtn, WriteCardBtn, ReadCardBtn, EraseCardBtn})
        button->setAutoDefault(false);
    // The lambda reads Doorlock when it is called, so the buttons follow the current device rather
    // than the one present at construction.
    ConnectPortButtons(this, OpenPortBtn, beepBtn, ClosePortBtn, []() -> TPortDevice* { return Doorlock; });
    // An exception must not leave a slot into Qt's event loop; Guarded catches what the command
    // throws, such as a time that does not convert.
    connect(WriteCardBtn, &QPushButton::clicked, this,
            TMessageBox::Guarded(this, &TDoorlockTestForm::WriteCardBtnClick));
    connect(ReadCardBtn, &QPushButton::clicked, this, TMessageBox::Guarded(this, &TDoorlockTestForm::ReadCardBtnClick));
    connect(EraseCardBtn, &QPushButton::clicked, this,
            TMessageBox::Guarded(this, &TDoorlockTestForm::EraseCardBtnClick));
    FormCreate();
}

void TDoorlockTestForm::FormCreate()
{
    const double now = NowDateTime();
    CheckInDateTimeTxt->setText(QString::fromStdString(DateTimeToText(AddMinutes(now, -60))));
    // 2 * 1440 = 2880 minutes: opened on the 5th at 10:30, the dialog proposes the 5th 09:30 to
    // the 7th 10:30.
    CheckOutDateTimeTxt->setText(QString::fromStdString(DateTimeToText(AddMinutes(now, 2 * MinutesPerDay))));
}

void TDoorlockTestForm::ReadCardBtnClick()
{
    // Starting at 0 matters: without a device the field is overwritten with 0 instead of keeping
    // the number of an earlier card.
    int64_t cardNo = 0;
    if (Doorlock)
        Doorlock->ReadCard(cardNo);
    CardNoTxt->setText(QString::number(cardNo));
}

void TDoorlockTestForm::WriteCardBtnClick()
{
    TDoorCardIssue issue;
    issue.BuildingCode = Text(RoomBuildingCodeTxt);
    issue.FloorCode = Text(RoomFloorCodeTxt);
    issue.RoomNo = Text(RoomNoTxt);
    issue.GuestName = TestGuestName;
    // Both conversions come before IssueDoorCard, so a bad time ends the command while the issue
    // is still only a local record.
    issue.BeginTime = DateTimeFromText(Text(CheckInDateTimeTxt));
    issue.EndTime = DateTimeFromText(Text(CheckOutDateTimeTxt));
    issue.IsCopy = IsCopyCheckBox->isChecked();
    int64_t cardNo = 0;
    IssueDoorCard(issue, cardNo);
}

void TDoorlockTestForm::EraseCardBtnClick()
{
    if (Doorlock)
        Doorlock->EraseCard();
}

void ShowDoorlockTestDialog()
{
    // The form lives on the stack without an owner, so it and its widgets are destroyed on return
    // and the next opening starts from fresh defaults.
    TDoorlockTestForm form;
    TMessageBox::ExecModal(form);
}

namespace {

// The window's test command of the doorlock kind.
const TKindTestCommandRegistration DoorlockTestCommand(ikDoorlock, [](QWidget*) { ShowDoorlockTestDialog(); });

}  // namespace
