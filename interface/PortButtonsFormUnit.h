#pragma once

class QGridLayout;
class QPushButton;
class QWidget;
class TPortDevice;

// The port buttons every device test dialog carries: OpenPortBtn, beepBtn and ClosePortBtn call the
// device's OpenPort, Beep and ClosePort on the main thread. device gives the kind's device at each
// click; while it gives null a click does nothing. A thrown error reaches form's error box.
void ConnectPortButtons(QWidget* form, QPushButton* OpenPortBtn, QPushButton* beepBtn, QPushButton* ClosePortBtn,
                        TPortDevice* (*device)());

// Puts the port buttons in a row at the top of a dialog's grid (row 0, columns 0 to 2), above a row that
// takes the spare height.
void AddPortButtonRow(QGridLayout* layout, QPushButton* OpenPortBtn, QPushButton* beepBtn, QPushButton* ClosePortBtn);
