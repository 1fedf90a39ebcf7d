// Debug output: free text on standard error, only while DEBUG is set.
#pragma once

void Debugf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
