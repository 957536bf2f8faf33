#include "runtime/core/cpu_state.h"
