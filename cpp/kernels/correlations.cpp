#include "bind/arrays.hpp"
#include "kernels/kernels.hpp"

namespace brenvik::kernels {
void register_correlations(nb::module_ &) {}
}  // namespace brenvik::kernels
