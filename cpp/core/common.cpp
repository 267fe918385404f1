#include "core/common.hpp"
