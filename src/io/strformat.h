// printf-style formatting into a std::string: the one place texts are formatted, so no caller
// ever writes into a fixed buffer it might overflow.
#pragma once

#include <cstdarg>
#include <string>

std::string strformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrformat(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));
