/*
 * Shows the current guest as the same XML text the message handler sends, and registers this as
 * the police kind's test command.
 */
#include "police/PoliceTestFormUnit.h"

#include "admin/MessageBoxUnit.h"
#include "interface/KindTestCommandUnit.h"
#include "police/BasePoliceUnit.h"
#include "police/PoliceKindUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

#include <memory>

void ShowPoliceTestDialog(QWidget* parent)
{
    // Holding the shared pointer keeps the record alive while its text is built.
    const std::shared_ptr<const TGuestInfo> guest = Police->GetGuest();
    const QString text = guest ? QString::fromStdString(GetGuestXml(*guest)) : QStringLiteral("当前没有住客信息");
    TMessageBox::Show(parent, text, ApplicationTitle(), TMessageBox::TIcon::Information);
}

namespace {

// The window's test command of the police kind.
const TKindTestCommandRegistration PoliceTestCommand(ikPolice, ShowPoliceTestDialog);

}  // namespace
