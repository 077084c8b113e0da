// What the software codecs report about the processor they run on.
#pragma once

// Logical processors available to this process.
int get_processor_count();

// Copies the processor's 48-byte brand string to the start of `out` (at least
// 49 bytes), terminated; an empty text where the processor has none.
void read_processor_brand(char* out);
