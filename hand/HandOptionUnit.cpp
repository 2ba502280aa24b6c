/*
 * Binds the [HandOption] keys to TOption members and defaults in one table, which the constructor
 * applies, so a new object already holds usable values.
 */
#include "hand/HandOptionUnit.h"

#include "admin/OptionTableUnit.h"

#include <utility>

TOption* Option = nullptr;

namespace {

constexpr char HandSection[] = "HandOption";

}  // namespace

const TOptionTable<TOption>& TOption::Table()
{
    // Built on first use, so it exists however early a TOption is constructed.
    static const TOptionTable<TOption> table = {
        {HandSection, "DoorlockType", &TOption::DoorlockType, "IC"},
        {HandSection, "PortName", &TOption::PortName, "COM1"},
        {HandSection, "HotelId", &TOption::HotelId, "00000000"},
        {HandSection, "CurrentCardNo", &TOption::CurrentCardNo, 1},
        {HandSection, "LLock", &TOption::LLock, false},
        {HandSection, "AutoReadHand", &TOption::AutoReadHand, false},
    };
    return table;
}

TOption::TOption(std::string iniFileName)
    : TOptionsObject(std::move(iniFileName))
{
    SetDefaults();
}
