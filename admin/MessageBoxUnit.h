#pragma once
#include <QString>
#include <deque>
#include <functional>
#include <vector>

class QDialog;
class QWidget;

// Every modal interaction with the operator (message boxes, the standard error box, modal dialogs)
// passes through here, so that tests can answer it in advance instead of waiting on a modal loop.
class TMessageBox {
public:
    enum class TIcon { Information, Error };

    // One message box as the operator would have seen it.
    struct TShownBox {
        QString Text;
        QString Caption;
        TIcon Icon;
        bool operator==(const TShownBox&) const = default;
    };

    // Test seam: while a script is installed nothing modal reaches the screen.
    struct TScript {
        // Each modal dialog takes the next driver, which fills it and clicks its buttons.
        std::deque<std::function<void(QDialog&)>> DialogDrivers;
        // Every box that would have been shown, in order; all boxes have only an OK button.
        std::vector<TShownBox> ShownBoxes;
        // Object names of dialogs that found no driver; they were closed with the result Rejected.
        std::vector<QString> UnexpectedDialogs;
    };

    // An OK-only box; returns when the operator has acknowledged it.
    static void Show(QWidget* parent, const QString& text, const QString& caption, TIcon icon);
    // The application's standard error box: caption is the application title, error icon.
    static void ShowError(QWidget* parent, const QString& text);
    // Runs command; an exception it throws is shown in the standard error box and goes no further.
    static void ReportErrors(QWidget* parent, const std::function<void()>& command);
    // A slot that runs form's handler under ReportErrors: what every command button and action connects.
    template <typename TForm>
    static std::function<void()> Guarded(TForm* form, void (TForm::*handler)())
    {
        return [form, handler] { ReportErrors(form, [form, handler] { (form->*handler)(); }); };
    }
    // Shows the dialog modally; returns its result (QDialog::Accepted or QDialog::Rejected).
    static int ExecModal(QDialog& dialog);
    // nullptr returns to real modal boxes; the script must outlive its installation.
    static void InstallScript(TScript* script);
};

// The caption of the program's own boxes and of the standard error box: the title of the kind the window
// serves once it has set one, else the program's name. Kept apart from Qt's display name, which the
// window system would append to every other window's title.
QString ApplicationTitle();
// An empty title returns to the program's name. Main thread only.
void SetApplicationTitle(const QString& title);
