#pragma once

class QWidget;

// The police kind's test command: the device Police's current guest text in a plain box over parent,
// or "当前没有住客信息" when there is no guest. Police must be set. Throws EConvertError when the guest's
// GenderID is no integer.
void ShowPoliceTestDialog(QWidget* parent);
