// The listening process's entries in the transfer log. The listener keeps no log open (each
// request opens it, so a rotated log is picked up): every entry opens the log, writes and
// closes it again. One descriptor is held in reserve, so that an entry can still be written
// when the process has run out of descriptors.
#pragma once

// Takes the reserve descriptor (again). Called before the accept loop.
void listener_log_reserve();
// Gives the reserve back (a child serving a connection has no use for it).
void listener_log_release();

// Writes one entry with the printf-style message; nothing when no log is configured.
void listener_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
