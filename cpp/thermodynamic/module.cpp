// placeholder: the public module is built in its own step
#define BRENVIK_IMPORT_ARRAY
#include "bind/arrays.hpp"
bool brenvik::bind::import_numpy() {
  import_array1(false);
  return true;
}
NB_MODULE(thermodynamic, m) { (void)m; }
