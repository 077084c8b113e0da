// Renderer exports: each checks its handle, then its arguments, then forwards.
#include "pentrel.h"
