#include "hand/ReaderOptionUnit.h"

#include "admin/IniFileUnit.h"
#include "admin/OptionTableUnit.h"
#include "common/TranslationUnit.h"
#include "reader/shared/ReaderName.h"

TReaderOption* ReaderOption = nullptr;

namespace {

constexpr char ReaderSection[] = "Reader";

TTextVerdict CheckReaderName(const std::string& name)
{
    if (kx720::ParseReaderName(name).kind != kx720::ReaderName::TKind::Invalid)
        return {};
    return {Tr("is no reader name (usb:PORT, serial:TEXT, hidraw:NODE or a virtual reader's address), so the first "
               "reader found is used"),
            true};
}

}  // namespace

const TOptionTable<TReaderOption>& TReaderOption::Table()
{
    static const TOptionTable<TReaderOption> table = {
        {ReaderSection, "Device", &TReaderOption::Device, "", CheckReaderName},
    };
    return table;
}

TReaderOption::TReaderOption()
{
    Table().SetDefaults(*this);
}

void TReaderOption::Load(const TIniFile& ini)
{
    Table().Load(*this, ini);
}

std::string ServedReaderName()
{
    return ReaderOption ? ReaderOption->Device : std::string();
}
