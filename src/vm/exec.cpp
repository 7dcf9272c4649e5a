// Running the compiled form: the functions the compiler puts into the nodes
// (code.h). A fast path declines to the general function of its own node,
// which gives exactly the same value or message. The roads are by section:
// the check points (and the jumps within a block) here, then
// exec_expressions.cpp, exec_calls.cpp and exec_statements.cpp.

#include "vm/exec.h"

namespace morvane {

bool Vm::Exec::poll(Vm& vm) {
    auto r = vm.poll_interrupt();
    return take(vm, r);
}

bool Vm::Exec::no_stack(Vm& vm) {
    auto r = vm.out_of_stack();
    return take(vm, r);
}

const vm::SCode* Vm::Exec::jump_within(Vm& vm, const Code& body) {
    if (!vm.err_.pending_goto) return nullptr;
    for (const SCode& s : body) {
        auto label = s.src ? s.src->get_if<Stmt::Label>() : nullptr;
        if (!label || label->name != *vm.err_.pending_goto) continue;
        vm.err_.pending_goto.reset();
        vm.err_.exit_flag = ExitKind::None;
        // A jump is a check point, as a loop pass is.
        if (!tick(vm)) return body.data() + body.size();
        return &s;
    }
    return nullptr;
}

}  // namespace morvane
