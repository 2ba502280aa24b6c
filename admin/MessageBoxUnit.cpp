/*
 * Sends message boxes and modal dialogs to Qt or, while a script is installed, to that script's
 * records and queued drivers. Exceptions caught by ReportErrors go through ShowError to Show, so a
 * script captures them as well. The script is held by a plain pointer shared by all calls and is
 * not owned here.
 */
#include "admin/MessageBoxUnit.h"

#include "admin/KindTitleUnit.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <exception>

namespace {
TMessageBox::TScript* ActiveScript = nullptr;
}  // namespace

QString ApplicationTitle()
{
    return KindTitle.empty() ? QCoreApplication::applicationName() : QString::fromStdString(KindTitle);
}

void SetApplicationTitle(const QString& title)
{
    KindTitle = title.toStdString();
}

void TMessageBox::Show(QWidget* parent, const QString& text, const QString& caption, TIcon icon)
{
    if (ActiveScript) {
        ActiveScript->ShownBoxes.push_back({text, caption, icon});
        return;
    }
    QMessageBox box(icon == TIcon::Error ? QMessageBox::Critical : QMessageBox::Information, caption, text,
                    QMessageBox::Ok, parent);
    box.exec();
}

void TMessageBox::ShowError(QWidget* parent, const QString& text)
{
    Show(parent, text, ApplicationTitle(), TIcon::Error);
}

void TMessageBox::ReportErrors(QWidget* parent, const std::function<void()>& command)
{
    try {
        command();
    } catch (const std::exception& error) {
        ShowError(parent, QString::fromUtf8(error.what()));
    }
}

int TMessageBox::ExecModal(QDialog& dialog)
{
    if (!ActiveScript)
        return dialog.exec();
    if (ActiveScript->DialogDrivers.empty()) {
        ActiveScript->UnexpectedDialogs.push_back(dialog.objectName());
        return QDialog::Rejected;
    }
    // Taken off the queue before it runs, so that a dialog opened by the driver itself gets the
    // following driver.
    auto driver = std::move(ActiveScript->DialogDrivers.front());
    ActiveScript->DialogDrivers.pop_front();
    // Without a modal loop the dialog counts as closed once its driver returns; a button that
    // keeps it open leaves it unfinished, which reads as Rejected.
    dialog.setResult(QDialog::Rejected);
    driver(dialog);
    return dialog.result();
}

void TMessageBox::InstallScript(TScript* script)
{
    // Replaces the current script outright; there is no stack, so an earlier one does not come
    // back by itself.
    ActiveScript = script;
}
