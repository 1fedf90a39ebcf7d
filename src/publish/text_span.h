// How many bytes of a stored text a range sends, known before sending (an HTTP reply states
// its length first).
#pragma once

// The bytes of the file fd from start to the end of the line during which the position
// reaches end (the whole rest of the file when end is not above 0); -1 when the file cannot
// be read.
long long text_span(int fd, long start, long end);
