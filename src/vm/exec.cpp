// Running the compiled form: the functions the compiler puts into the nodes
// (code.h). A fast path declines to the general function of its own node,
// which gives exactly the same value or message. The roads are by section:
// the check points here, then exec_expressions.cpp, exec_calls.cpp and
// exec_statements.cpp.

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

}  // namespace morvane
