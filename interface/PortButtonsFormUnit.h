#pragma once

class QPushButton;
class QWidget;
class TPortDevice;

// The port buttons every device test dialog carries: OpenPortBtn, beepBtn and ClosePortBtn call the
// device's OpenPort, Beep and ClosePort on the main thread. device gives the kind's device at each
// click; while it gives null a click does nothing. A thrown error reaches form's error box.
void ConnectPortButtons(QWidget* form, QPushButton* OpenPortBtn, QPushButton* beepBtn, QPushButton* ClosePortBtn,
                        TPortDevice* (*device)());
