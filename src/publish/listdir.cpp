#include "publish/listdir.h"

void listdir(int, const char*, int, const char*, char*) {}

int Cachetimedout(const char*, int, int) {
    return 1;
}
