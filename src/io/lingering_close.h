// The end of a client connection without losing the end of the reply. A close with unread
// input makes the kernel send a reset, and a reset destroys whatever of the reply the client
// has not read yet. So the sending side is shut down first (the client sees the end of the
// reply), then what the client still sends is read and dropped until it closes its side or a
// short time has passed, and only then is the descriptor closed.
#pragma once

#include <sys/types.h>

constexpr int kLingerMillis = 2000;  // how long a client may keep sending after the reply

// Closes the connection fd that way; a descriptor that is no socket is simply closed.
void lingering_close(int fd, int linger_ms = kLingerMillis);

// Ends the reply on fd at once (the client sees its end, as after a close), closes fd for the
// code that made the reply, and keeps the connection for its lingering close, which
// finish_lingering_close does once the request is over (its log line written). Used by the
// error reply, after which the request still logs. A descriptor that is no socket is simply
// closed.
void end_reply_and_close(int fd);
// The lingering close of the connection end_reply_and_close kept; nothing when there is none.
void finish_lingering_close(int linger_ms = kLingerMillis);

// A connection as it was when the request began, so that its end closes it only while the
// descriptor still is that connection (an error reply closes it early, and the number may
// then name something else).
struct ConnectionId {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
};
ConnectionId connection_id(int fd);
// Whether fd still is the connection.
bool connection_open(const ConnectionId& id);
