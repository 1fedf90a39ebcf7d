#include "io/netio.h"
