// The array attributes of a PropertyPackage, defined once: name, element type, shape in the
// component count n, and the axes that run over the components (what a sub-package takes by
// index). The readers (pkgread.hpp), the constructor's interned names (package.hpp) and
// `subset` (analysis.cpp) take them from this table. The arrays an activity model brings (its
// binary parameters, UNIQUAC's r and q) are registered with the model (core/activity.hpp).
#pragma once

#include <Python.h>

#include <cstdint>

namespace brenvik::thermo {

// X(name, element: F64 or I64, shape, component axes)
#define BRENVIK_PACKAGE_ARRAYS(X) \
  X(MW, F64, N, COMP)             \
  X(TC, F64, N, COMP)             \
  X(PC, F64, N, COMP)             \
  X(OMEGA, F64, N, COMP)          \
  X(TCE, F64, N, COMP)            \
  X(PCE, F64, N, COMP)            \
  X(OMEGAE, F64, N, COMP)         \
  X(RKTZRA, F64, N, COMP)         \
  X(VCRKT, F64, N, COMP)          \
  X(DHFORM, F64, N, COMP)         \
  X(DGFORM, F64, N, COMP)         \
  X(VC, F64, N, COMP)             \
  X(MUP, F64, N, COMP)            \
  X(RGYR, F64, N, COMP)           \
  X(TB, F64, N, COMP)             \
  X(plxant, F64, N_9, COMP)       \
  X(cpig_kind, I64, N, COMP)      \
  X(cpig, F64, N_11, COMP)        \
  X(dhvl_kind, I64, N, COMP)      \
  X(dhvl, F64, N_5, COMP)         \
  X(dnl_kind, I64, N, COMP)       \
  X(dnl, F64, N_5, COMP)          \
  X(is_henry, I64, N, COMP)       \
  X(HOCETA, F64, N_N, PAIR)       \
  X(henry, F64, N_N_7, PAIR)      \
  X(has_henry, I64, N_N, PAIR)    \
  X(kij, F64, P3_N_N, PLANES)

enum class Elem : uint8_t { F64, I64 };
// (n,), (n, 5), (n, 9), (n, 11), (n, n), (n, n, 7), (3, n, n)
enum class Shape : uint8_t { N, N_5, N_9, N_11, N_N, N_N_7, P3_N_N };
// The axes over the components: 0; 0 and 1; 1 and 2.
enum class Axes : uint8_t { COMP, PAIR, PLANES };

enum class Arr : int {
#define BRENVIK_ARR_ENUM(name, elem, shape, axes) name,
  BRENVIK_PACKAGE_ARRAYS(BRENVIK_ARR_ENUM)
#undef BRENVIK_ARR_ENUM
      COUNT
};

struct ArrayAttr {
  const char *name;
  const char *label;  // "pp.<name>", as the messages name it
  Elem elem;
  Shape shape;
  Axes axes;
};

inline constexpr ArrayAttr ARRAYS[] = {
#define BRENVIK_ARR_ROW(name, elem, shape, axes) \
  {#name, "pp." #name, Elem::elem, Shape::shape, Axes::axes},
    BRENVIK_PACKAGE_ARRAYS(BRENVIK_ARR_ROW)
#undef BRENVIK_ARR_ROW
};

inline const ArrayAttr &array_attr(Arr a) { return ARRAYS[(int)a]; }

// The row of an attribute name (a str), or nullptr for a name the table does not hold.
const ArrayAttr *array_attr_of(PyObject *name);

}  // namespace brenvik::thermo
