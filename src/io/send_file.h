// Bulk copy of an unchanged file to a connection: sendfile where the system allows it, else
// a read and write loop; writes never wait past the client deadline.
#pragma once

#include <sys/types.h>

// Sends len bytes of the file fd from offset start to sock (len < 0: up to the end of the
// file). fd's own read position is not used or moved. 0 when everything was sent (a file
// that ends early is sent up to its end), -1 when reading or writing failed.
[[nodiscard]] int send_file_range(int sock, int fd, off_t start, off_t len);
