#include "io/send_file.h"
