#include "publish/listdir.h"

void listdir(int, const char*, int, const char*, char*) {}
