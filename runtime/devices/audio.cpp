// Stands in for the audio trace until it is built.
#include "runtime/devices/audio.h"

void audio_trace_event(uint32_t, uint32_t, uint32_t) {}
