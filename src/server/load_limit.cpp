/*
 * Gives a constant answer, so a caller's busy branch is not taken.
 */
#include "server/load_limit.h"

int LoadTooHigh() {
    return 0;
}
