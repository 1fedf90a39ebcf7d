#include "io/file_stream.h"
