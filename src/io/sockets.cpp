#include "io/sockets.h"
