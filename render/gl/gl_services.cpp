// Stands in for the OpenGL renderer's services: no render passes, so every read is allowed.
#include "render/gl/gl_services.h"

extern "C" int render_pass_mmio_read_allowed(uint32_t, uint32_t) { return 1; }
