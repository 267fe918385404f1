// Module functions made by nanobind (nb_func) have no __text_signature__, so inspect.signature
// and the tools built on it (editors, help()) cannot read their parameters. A signed function
// wraps one: calls go straight through to it (vectorcall, no allocation), and it shows the
// nanobind function's name, documentation and module, plus __text_signature__ built from its
// nanobind signature ("def f(a: float, b: object = None) -> object" gives "(a, b=None)").
#pragma once

#include <nanobind/nanobind.h>

namespace brenvik::bind {

namespace nb = nanobind;

// Replaces every nanobind function among the attributes of module m by its signed wrapper.
void sign_functions(nb::module_ &m);

}  // namespace brenvik::bind
