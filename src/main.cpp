/*
 * Hands the arguments to menud_main and returns its result as exit status.
 */
#include "server/startup.h"
int main(int argc, char** argv) {
    return menud_main(argc, argv);
}
