#include "object/error_reply.h"
