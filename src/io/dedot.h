// Cleaning a path of "." and ".." components.
#pragma once

// Writes the cleaned form of src into dst: runs of "/" become one, and "." and ".."
// components (also with quote characters after their dots) are removed, never resolved, so
// no name can climb above where it starts. Other components (".cache", "..x", "...") stay.
// dst may be src; the result is never longer than src, so dst needs strlen(src) + 1 bytes.
void dedot2(const char* src, char* dst);
