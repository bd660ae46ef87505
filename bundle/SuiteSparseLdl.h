#pragma once
// SuiteSparse's LDL header declares C functions without a C++ linkage block.
extern "C" {
#include <ldl.h>
}
