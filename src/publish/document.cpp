#include "publish/document.h"
