#include "publish/walk_mailfile.h"

// Mail folders are not part of the server yet; until they are, a walk passes over them.
int walk_mailfile(int /*sock*/, const char* /*path*/) {
    return 0;
}
