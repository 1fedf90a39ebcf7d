// Host data: which server the hits of an index point to (its host, its port, and the data
// directory whose name is cut from the front of the paths a search finds). An index may say
// so in a small file of three lines beside it; otherwise the hits point to this server.
#pragma once

#include <string>

constexpr int kHostDataHostMax = 64;  // the host line: at most 63 characters
constexpr int kHostDataDirMax = 256;  // the data directory line: at most 255 characters

struct HostData {
    std::string host;
    int port = 0;
    std::string datadir;
};

// Changes to the index directory dir and reads name + ".hostdata" (when name is given) or
// "hostdata" there, the first one that opens. Without either, hd gets this server's name,
// port and data directory. 0, or -1 when the file is malformed (a missing line, or a port
// of 0 or one that is not a number).
[[nodiscard]] int Read_hostdata(const char* dir, HostData& hd, const char* name);
