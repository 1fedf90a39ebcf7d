#include "publish/ask_answers.h"
