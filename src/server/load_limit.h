// The load probe asked before a request is served.
#pragma once

// 1 when the system is too busy to serve. No load is measured: always 0 (maxload, from -L,
// is kept for a probe that may come).
int LoadTooHigh();
