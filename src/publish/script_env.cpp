#include "publish/script_env.h"
