// The bytes of a retrieval passed from the FTP data connection to the client unchanged,
// through the kernel where it can (splice through a pipe), else through a buffer; every wait
// ends by the request's deadline.
#pragma once

#include "ftp/ftp_session.h"

// Copies the data connection to sock until the data ends: 0, or -1 when reading, writing or
// the deadline failed.
[[nodiscard]] int FTPrelayData(FtpSession& ftp, int sock);
// Copies the data connection's text to sock until the data ends, with one more "." before
// every line that begins with "." (the client's terminator is then the only line "."), and
// a line end after a last line that has none: 0, or -1 as FTPrelayData.
[[nodiscard]] int FTPrelayText(FtpSession& ftp, int sock);
