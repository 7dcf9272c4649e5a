/*
 * Maps a declared type name to its VarType and gives the value a variable of each type starts
 * with. builtin_var_type searches a fixed table; type_default picks each type's zero.
 */
#include "values/var_type.h"

#include <array>
#include <utility>

namespace morvane::vm {

// The match is exact and case-sensitive, so callers pass the name in lower case; a name in no
// entry gives none.
std::optional<VarType> builtin_var_type(std::string_view type_name) {
    // Object maps to Variant and LongPtr to LongLong.
    static constexpr std::array<std::pair<std::string_view, VarType>, 15> kNames = {{
        {"", VarType::Variant},
        {"variant", VarType::Variant},
        {"object", VarType::Variant},
        {"byte", VarType::Byte},
        {"integer", VarType::Integer},
        {"long", VarType::Long},
        {"longlong", VarType::LongLong},
        {"longptr", VarType::LongLong},
        {"single", VarType::Single},
        {"double", VarType::Double},
        {"currency", VarType::Currency},
        {"decimal", VarType::Decimal},
        {"string", VarType::String},
        {"boolean", VarType::Boolean},
        {"date", VarType::Date},
    }};
    for (const auto& [name, type] : kNames)
        if (name == type_name) return type;
    return std::nullopt;
}

Variant type_default(VarType type) {
    switch (type) {
        case VarType::Byte:
        case VarType::Integer:
        case VarType::Long:
        case VarType::LongLong: return Variant(int64_t{0});
        // Currency starts as a float zero with the currency flag set, which TypeName and VarType
        // read to tell it from a Double.
        case VarType::Currency: {
            Variant zero(0.0);
            zero.currency = true;
            return zero;
        }
        case VarType::Single:
        case VarType::Double:
        case VarType::Decimal: return Variant(0.0);
        case VarType::String: return Variant(std::string());
        case VarType::Boolean: return Variant(false);
        case VarType::Date: return Variant(Date{0});
        case VarType::Variant: break;
    }
    // Variant, and any value not handled above, starts as the default-constructed Variant.
    return Variant();
}

}  // namespace morvane::vm
