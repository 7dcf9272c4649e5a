// The parameter kinds of the worksheet functions and the lifting loop.
#include "formula/lifting.h"

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "formula/args.h"
#include "formula/elementwise.h"
#include "formula/names.h"
#include "formula/scope.h"

namespace morvane::eval {

namespace {

// What a call gives when no argument is lifted: one value, a list only when
// an argument gives one (IF, CHOOSE: they hand an argument's value on), or a
// list of its own making. A function missing from the table may give a list.
enum class Gives : uint8_t { One, FromArgs, List };

// How a function takes its parameters, one letter each: 'v' one value (a list
// there lifts the call), 'r' a range or list read whole (or handed on
// unread). The letters after '|' repeat for any further arguments.
struct ParamKinds {
    std::string_view name;
    std::string_view params;
    Gives gives = Gives::One;
    bool lifts = params.find('v') != std::string_view::npos;
    size_t bar = params.find('|');
};

constexpr Gives kFromArgs = Gives::FromArgs;
constexpr Gives kList = Gives::List;

// clang-format off
constexpr ParamKinds kParamKinds[] = {
    {"ABS", "v"}, {"ACOS", "v"}, {"ADDRESS", "vvvvv"}, {"AGGREGATE", "|r"}, {"AND", "|r"}, {"ASC", "v"},
    {"ASIN", "v"}, {"ATAN", "v"}, {"ATAN2", "vv"}, {"AVERAGE", "|r"}, {"AVERAGEIF", "rvr"},
    {"AVERAGEIFS", "r|rv"}, {"CEILING", "vv"}, {"CEILING.MATH", "vvv"}, {"CELL", "rr"}, {"CHAR", "v"},
    {"CHOOSE", "|r", kFromArgs}, {"CODE", "v"}, {"COMBIN", "vv"}, {"CONCAT", "|r"}, {"CONCATENATE", "|v"},
    {"CORREL", "rr"}, {"COS", "v"}, {"COUNT", "|r"}, {"COUNTA", "|r"}, {"COUNTBLANK", "r"}, {"COUNTIF", "rv"},
    {"COUNTIFS", "|rv"}, {"COVAR", "rr"}, {"COVARIANCE.P", "rr"}, {"COVARIANCE.S", "rr"}, {"DATE", "vvv"},
    {"DATEDIF", "vvv"}, {"DATEVALUE", "v"}, {"DAVERAGE", "rrr"}, {"DAY", "v"}, {"DAYS", "vv"},
    {"DCOUNT", "rrr"}, {"DCOUNTA", "rrr"}, {"DEGREES", "v"}, {"DGET", "rrr"}, {"DMAX", "rrr"}, {"DMIN", "rrr"},
    {"DSUM", "rrr"}, {"EDATE", "vv"}, {"EOMONTH", "vv"}, {"ERROR.TYPE", "v"}, {"EXACT", "vv"}, {"EXP", "v"},
    {"FACT", "v"}, {"FIND", "vvv"}, {"FLOOR", "vv"}, {"FLOOR.MATH", "vvv"}, {"FORMULATEXT", "r"},
    {"FV", "vvvvv"}, {"GCD", "|r"}, {"HLOOKUP", "vrvv"}, {"HOUR", "v"}, {"IF", "|r", kFromArgs},
    {"IFERROR", "|r", kFromArgs}, {"IFS", "|v"}, {"INDEX", "rvv", kList}, {"INT", "v"}, {"IPMT", "vvvvvv"}, {"IRR", "rv"},
    {"ISBLANK", "v"}, {"ISERR", "v"}, {"ISERROR", "v"}, {"ISLOGICAL", "v"}, {"ISNA", "v"}, {"ISNONTEXT", "v"},
    {"ISNUMBER", "v"}, {"ISOWEEKNUM", "v"}, {"ISTEXT", "v"}, {"JIS", "v"}, {"LARGE", "rv"}, {"LCM", "|r"},
    {"LEFT", "vv"}, {"LEFTB", "vv"}, {"LEN", "v"}, {"LENB", "v"}, {"LN", "v"}, {"LOG", "vv"}, {"LOG10", "v"},
    {"LOOKUP", "vrr"}, {"LOWER", "v"}, {"MATCH", "vrv"}, {"MAX", "|r"}, {"MAXIFS", "r|rv"}, {"MEDIAN", "|r"},
    {"MID", "vvv"}, {"MIDB", "vvv"}, {"MIN", "|r"}, {"MINIFS", "r|rv"}, {"MINUTE", "v"}, {"MIRR", "rvv"},
    {"MOD", "vv"}, {"MONTH", "v"}, {"MROUND", "vv"}, {"N", "v"}, {"NA", ""}, {"NETWORKDAYS", "vvr"},
    {"NETWORKDAYS.INTL", "vvvr"}, {"NORM.DIST", "vvvv"}, {"NORM.INV", "vvv"}, {"NORMDIST", "vvvv"},
    {"NORMINV", "vvv"}, {"NOT", "v"}, {"NOW", ""}, {"NPER", "vvvvv"}, {"NPV", "v|r"}, {"NUMBERVALUE", "vvv"},
    {"OR", "|r"}, {"PERCENTILE", "rv"}, {"PERCENTILE.INC", "rv"}, {"PERCENTRANK", "rvv"},
    {"PERCENTRANK.INC", "rvv"}, {"PERMUT", "vv"}, {"PI", ""}, {"PMT", "vvvvv"}, {"POWER", "vv"},
    {"PPMT", "vvvvvv"}, {"PRODUCT", "|r"}, {"PROPER", "v"}, {"PV", "vvvvv"}, {"QUOTIENT", "vv"},
    {"RADIANS", "v"}, {"RAND", ""}, {"RANDBETWEEN", "vv"}, {"RANK", "vrv"}, {"RATE", "vvvvvv"},
    {"REPLACE", "vvvv"}, {"REPT", "vv"}, {"RIGHT", "vv"}, {"RIGHTB", "vv"}, {"ROUND", "vv"},
    {"ROUNDDOWN", "vv"}, {"ROUNDUP", "vv"}, {"SEARCH", "vvv"}, {"SECOND", "v"}, {"SIGN", "v"}, {"SIN", "v"},
    {"SMALL", "rv"}, {"SQRT", "v"}, {"STDEV", "|r"}, {"STDEV.P", "|r"}, {"STDEV.S", "|r"}, {"STDEVP", "|r"},
    {"SUBSTITUTE", "vvvv"}, {"SUBTOTAL", "|r"}, {"SUM", "|r"}, {"SUMIF", "rvr"}, {"SUMIFS", "r|rv"},
    {"SUMPRODUCT", "|r"}, {"SWITCH", "v|r", kFromArgs}, {"T.DIST", "vvv"}, {"TAN", "v"}, {"TEXT", "vv"},
    {"TEXTAFTER", "vrvvvv"}, {"TEXTBEFORE", "vrvvvv"}, {"TEXTJOIN", "|r"}, {"TIME", "vvv"},
    {"TIMEVALUE", "v"}, {"TODAY", ""}, {"TRIM", "v"}, {"TRUNC", "vv"}, {"TYPE", "r"}, {"UNICHAR", "v"},
    {"UNICODE", "v"}, {"UPPER", "v"}, {"VALUE", "v"}, {"VALUETOTEXT", "vv"}, {"VAR", "|r"}, {"VAR.P", "|r"},
    {"VAR.S", "|r"}, {"VARP", "|r"}, {"VLOOKUP", "vrvv"}, {"WEEKDAY", "vv"}, {"WEEKNUM", "vv"},
    {"WORKDAY", "vvr"}, {"WORKDAY.INTL", "vvvr"}, {"XIRR", "rrv"}, {"XLOOKUP", "vrrrvv", kList}, {"XMATCH", "vrvv"}, {"XNPV", "vrr"},
    {"XOR", "|r"}, {"YEAR", "v"},
};
// clang-format on
static_assert(std::ranges::is_sorted(kParamKinds, {}, &ParamKinds::name));

// The kinds of the function a handler runs, found by the handler the parser
// has already resolved: no name is compared twice. Null for no handler.
const ParamKinds* kinds_of(FuncHandler handler) {
    static const std::unordered_map<FuncHandler, const ParamKinds*> index = [] {
        std::unordered_map<FuncHandler, const ParamKinds*> out;
        for (const FuncEntry& e : registered_functions()) {
            auto it = std::ranges::lower_bound(kParamKinds, e.name, {}, &ParamKinds::name);
            if (it != std::end(kParamKinds) && it->name == e.name) out.emplace(e.handler, &*it);
        }
        return out;
    }();
    if (!handler) return nullptr;
    auto it = index.find(handler);
    return it == index.end() ? nullptr : it->second;
}

// The kind of parameter `i`: 'v' or 'r'.
char kind_at(const ParamKinds& k, size_t i) {
    const size_t bar = k.bar;
    if (bar == std::string_view::npos) return i < k.params.size() ? k.params[i] : 'r';
    if (i < bar) return k.params[i];
    const size_t cycle = k.params.size() - bar - 1;
    return k.params[bar + 1 + (i - bar) % cycle];
}

// A call's mask has a bit for each of its first 63 arguments; the last bit
// stands for all the others, each of which is lifted when it may give a
// list where the function takes one value.
constexpr size_t kLastBit = 63;

bool lifted_at(const FormulaExpr::Func& f, size_t i) {
    if (i < kLastBit) return (f.lift >> i & 1) != 0;
    if (!(f.lift >> kLastBit & 1)) return false;
    const ParamKinds* k = kinds_of(f.handler);
    return k && kind_at(*k, i) == 'v' && may_give_list(f.args[i]);
}

// The name a lifted argument is bound to while the function runs: no formula
// can spell it, so it meets no LET or LAMBDA name.
std::string lifted_name(size_t i) { return '\x01' + std::to_string(i); }

// One call of the handler, an error value that left it as its text back as
// that value.
Result<Variant> call_once(FuncHandler handler, std::span<const FormulaExpr> args, const EvalCtx& ctx) {
    Result<Variant> r = handler ? handler(args, ctx) : Result<Variant>(Variant(ExcelError::Name));
    if (!r && is_error_signal(r.error())) r = Variant(*error_from_text(r.error()));
    if (r) finite_numbers(*r);
    return r;
}

}  // namespace

uint64_t lifted_args(FuncHandler handler, std::span<const FormulaExpr> args) {
    // Most calls have no argument that could give a list: no table is read.
    if (std::ranges::none_of(args, may_give_list)) return 0;
    const ParamKinds* k = kinds_of(handler);
    if (!k || !k->lifts) return 0;
    // More arguments than the function takes: its own count check refuses
    // the call once, instead of once for every element.
    if (k->bar == std::string_view::npos && args.size() > k->params.size()) return 0;
    uint64_t mask = 0;
    for (size_t i = 0; i < args.size(); ++i)
        if (kind_at(*k, i) == 'v' && may_give_list(args[i])) mask |= uint64_t{1} << std::min(i, kLastBit);
    return mask;
}

bool reads_deleted_reference(std::string_view name, FuncHandler handler, std::span<const FormulaExpr> args) {
    if (!handler) return false;
    const ParamKinds* k = kinds_of(handler);
    // Those that hand an argument on, or tell an error value's type.
    if (k && (k->gives == Gives::FromArgs || k->name == "TYPE")) return false;
    // Those missing from the table read references, but for the ones
    // that bind names and call LAMBDAs.
    static constexpr std::string_view kBinding[] = {"BYCOL", "BYROW", "LAMBDA", "LET", "MAP", "REDUCE", "SCAN"};
    if (!k && std::ranges::find(kBinding, name) != std::end(kBinding)) return false;
    for (size_t i = 0; i < args.size(); ++i) {
        const auto* f = args[i].get<FormulaExpr::Func>();
        if (!f || !f->args.empty() || f->name != "#REF!") continue;
        if (k && (kind_at(*k, i) != 'r' || (k->name == "XLOOKUP" && i == 3))) continue;
        return true;
    }
    return false;
}

bool may_give_list(const FormulaExpr& expr) {
    switch (expr.kind()) {
        case FormulaExpr::Kind::Range: {
            const CellRange n = expr.get<FormulaExpr::Range>()->range().normalised();
            return n.rows() > 1 || n.cols() > 1;
        }
        case FormulaExpr::Kind::Binary: {
            const auto& b = *expr.get<FormulaExpr::Binary>();
            return may_give_list(*b.lhs) || may_give_list(*b.rhs);
        }
        case FormulaExpr::Kind::Neg: return may_give_list(*expr.get<FormulaExpr::Neg>()->operand);
        case FormulaExpr::Kind::Func: {
            const auto& f = *expr.get<FormulaExpr::Func>();
            const ParamKinds* k = kinds_of(f.handler);
            if (!k) return true;
            switch (k->gives) {
                case Gives::One: return f.lift != 0;
                case Gives::FromArgs: return f.lift != 0 || std::ranges::any_of(f.args, may_give_list);
                case Gives::List: return true;
            }
            return true;
        }
        default: return false;
    }
}

Result<Variant> call_lifted(const FormulaExpr::Func& f, FuncHandler handler, const EvalCtx& ctx) {
    std::vector<FormulaExpr> args;
    args.reserve(f.args.size());
    std::vector<Operand> ops;
    ops.reserve(static_cast<size_t>(std::popcount(f.lift)));
    Scope scope;
    for (size_t i = 0; i < f.args.size(); ++i) {
        if (!lifted_at(f, i)) {
            args.push_back(clone(f.args[i]));
            continue;
        }
        // A failure is the element's error value, as in IF's branches: IFS
        // over a list takes each value only for some elements.
        TRY_VOID(load_operand_or_error(f.args[i], ctx, ops.emplace_back()));
        std::string name = lifted_name(i);
        scope.set(name, Variant{});
        args.push_back(FormulaExpr{FormulaExpr::Func{std::move(name), {}, nullptr, 0}});
    }
    std::vector<const Operand*> all;
    all.reserve(ops.size());
    for (const Operand& op : ops) all.push_back(&op);
    const Pairing p = TRY(pair_up(f.name, all));
    const bool list = std::ranges::any_of(ops, [](const Operand& op) { return op.is_list() && op.size() != 1; });

    ScopeGuard guard(std::move(scope));
    // Each element is copied into its name's value in place: no name is
    // made or searched for per element.
    std::vector<Variant*> slots;
    slots.reserve(ops.size());
    for (size_t i = 0; i < f.args.size() && slots.size() < ops.size(); ++i)
        if (lifted_at(f, i)) slots.push_back(innermost_slot(lifted_name(i)));
    auto bind = [&](uint64_t at) {
        for (size_t j = 0; j < slots.size(); ++j) *slots[j] = element(ops[j], p, at);
    };
    if (!list) {
        bind(0);
        Result<Variant> r = call_once(handler, args, ctx);
        if (r) TRY_VOID(charge_elements(ctx, *r));
        return r;
    }
    TRY_VOID(charge_element_count(ctx, p.size()));
    std::vector<Variant> values;
    values.reserve(p.size());
    for (uint64_t i = 0; i < p.size(); ++i) {
        // Each call counts, so that a million of them reach the interrupt check.
        TRY_VOID(charge_work(ctx.interrupt, 1));
        bind(i);
        Result<Variant> r = call_once(handler, args, ctx);
        // A call of the wrong shape fails every element alike: it fails the call once.
        if (!r && i == 0 && is_shape_failure(r.error(), f.name)) return r;
        Variant v = TRY(failure_as_error(std::move(r), ctx));
        TRY_VOID(charge_elements(ctx, v));
        values.push_back(std::move(v));
    }
    return Variant(std::move(values));
}

}  // namespace morvane::eval
