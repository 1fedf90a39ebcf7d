// The bytes of a retrieval passed from the FTP data connection to the client unchanged,
// through the kernel where it can (splice through a pipe), else through a buffer; every wait
// ends by the request's deadline.
#pragma once

#include "ftp/ftp_session.h"

// How a relay ended: the data connection came to its end; reading it failed (or the deadline
// passed); or writing to the client failed.
enum class RelayEnd { kDataEnded, kDataFailed, kClientFailed };

// Copies the data connection to sock until the data ends.
[[nodiscard]] RelayEnd FTPrelayData(FtpSession& ftp, int sock);
// Copies the data connection's text to sock until the data ends, with one more "." before
// every line that begins with "." (the client's terminator is then the only line ".").
// *open_line tells whether the last line relayed lacks its line end.
[[nodiscard]] RelayEnd FTPrelayText(FtpSession& ftp, int sock, bool* open_line);
