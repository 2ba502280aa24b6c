/*
 * Builds the dialog that shows warnings in a read-only text box. The constructor makes one text of
 * the list, and the copy handler reads that text back from the box, so the clipboard receives what
 * is shown.
 */
#include "host/WarningListFormUnit.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/TranslationUnit.h"
#include "common/VisibleMessageUnit.h"

TWarningListForm::TWarningListForm(const QStringList& warnings, QWidget* owner)
    : QDialog(owner)
    , WarningMemo(new QPlainTextEdit(this))
    , CopyButton(new QPushButton(QString::fromStdString(Tr("&Copy all")), this))
    , ButtonBox(new QDialogButtonBox(QDialogButtonBox::Close, this))
{
    setObjectName(QStringLiteral("WarningListForm"));
    setWindowTitle(QString::fromStdString(Tr("Start-up warnings")));
    WarningMemo->setObjectName(QStringLiteral("WarningMemo"));
    WarningMemo->setReadOnly(true);
    // Long lines (paths, reasons) wrap instead of running off the dialog.
    WarningMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QStringList shown;
    // Converted one by one before the join, so the newlines that separate warnings are not part of
    // what is converted.
    for (const QString& warning : warnings)
        shown << QString::fromStdString(VisibleMessage(warning.toStdString()));
    WarningMemo->setPlainText(shown.join(QLatin1Char('\n')));
    CopyButton->setObjectName(QStringLiteral("CopyButton"));
    ButtonBox->setObjectName(QStringLiteral("ButtonBox"));
    // ActionRole neither accepts nor rejects, so the dialog stays open after copying.
    ButtonBox->addButton(CopyButton, QDialogButtonBox::ActionRole);
    connect(CopyButton, &QPushButton::clicked, this, &TWarningListForm::CopyButtonClick);
    // The Close button has the reject role; without this connection it would not close the dialog.
    connect(ButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(WarningMemo);
    layout->addWidget(ButtonBox);
    resize(640, 240);
}

void TWarningListForm::CopyButtonClick()
{
    // Takes the whole text whatever is selected; the breaks made by wrapping are not copied.
    QGuiApplication::clipboard()->setText(WarningMemo->toPlainText());
}
