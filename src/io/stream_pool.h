// The pool of released FileStreams: a stream that a FileStreamPtr lets go returns here with
// its buffer memory, and the next FIOnew takes it instead of allocating.
#pragma once

#include "io/file_stream.h"

constexpr int kFIOpoolMax = 256;  // released streams kept for reuse

// A stream in its initial state, from the pool when possible.
[[nodiscard]] FileStreamPtr FIOnew();
// Puts a stream back in the pool (or frees it when the pool is full). A stream that owns its
// descriptor and was not closed has the descriptor closed and its child reaped first.
void FIOdestroy(FileStream* s);
// Released streams currently kept for reuse.
int FIOpoolSize();
