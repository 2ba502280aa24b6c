#pragma once
#include <type_traits>

#include "admin/HttpOptionUnit.h"
#include "admin/IniFileUnit.h"
#include "admin/OptionsObjectUnit.h"
#include "admin/ServerOptionUnit.h"
#include "admin/SysOptionUnit.h"
#include "hand/HandOptionUnit.h"
#include "hand/ReaderOptionUnit.h"

template <class... TObjects>
struct TOptionObjectList {
    // Calls visit(std::type_identity<T>()) for each type T of the list, in its order.
    template <class TVisit>
    static void ForEach(TVisit&& visit)
    {
        (visit(std::type_identity<TObjects>()), ...);
    }
};

// The options objects of Option.ini, each with its table (Table()), in the order a start loads them: the one
// list every walk over the options tables takes.
using TProgramOptionObjects = TOptionObjectList<TOption, TSysOption, TServerOption, THttpOption, TReaderOption>;

// Whether TObject is saved into Option.ini (a TOptionsObject, saved by its settings dialog); the others are
// read at start and never written.
template <class TObject>
inline constexpr bool IsSavedOptionObject = std::is_base_of_v<TOptionsObject<TObject>, TObject>;

// Loads one object of each type of TProgramOptionObjects, given in the list's order, from ini.
template <class... TObjects>
void LoadOptionObjects(const TIniFile& ini, TObjects&... objects)
{
    static_assert(std::is_same_v<TOptionObjectList<TObjects...>, TProgramOptionObjects>,
                  "one object of each type of TProgramOptionObjects, in its order");
    (objects.Load(ini), ...);
}
