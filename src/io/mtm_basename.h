#pragma once

// The part of path after its last "/" (path itself when it has none; "" after a final "/").
// The pointer points into path.
const char* mtm_basename(const char* path);
