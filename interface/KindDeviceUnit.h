#pragma once

// What the main window asks of the device of every kind: its option command.
class TKindDevice {
public:
    virtual void ShowOptionDialog() = 0;
    virtual ~TKindDevice() = default;
};

// A device on a reader port: the hand, door-lock and member devices, whose test dialogs open, sound and
// close the port by hand. The results of OpenPort and ClosePort are the device's own.
class TPortDevice : public TKindDevice {
public:
    virtual bool OpenPort() = 0;
    virtual void Beep() = 0;
    virtual bool ClosePort() = 0;
};
