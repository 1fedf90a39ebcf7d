/*
 * Turns the shared settings list into definitions, one variable per entry.
 */
#include "io/globals.h"

#define MENUD_GLOBAL(type, name, initial) std::type_identity_t<type> name = initial;
#include "io/globals_list.h"
#undef MENUD_GLOBAL
