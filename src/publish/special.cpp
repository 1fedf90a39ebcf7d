#include "publish/special.h"
