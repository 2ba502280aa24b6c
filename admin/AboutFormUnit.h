#pragma once
#include <QDialog>
#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The About box; its titles follow InterfaceKind.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* owner = nullptr);

    QLabel* Image1;
    QLabel* lblAppTitle;
    QLabel* lblVersion;
    QLabel* lblCopyright;
    QLabel* lblCompany;
    QPlainTextEdit* mmo;
    QPushButton* btnOK;

private:
    void FormCreate();
};

// The window title of an interface kind, or an empty text for a value outside 1 to 4.
QString InterfaceTitle(int32_t kind);
// The application title: the current kind's title once it is set, else the program's name. Kept apart
// from Qt's display name, which the window system would append to every other window's title.
QString ApplicationTitle();
