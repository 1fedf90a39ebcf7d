// Multi-index searches ("mindex:" selectors): one search sent to several Gopher search items
// at once, named by a .mindex file of the data tree, and all their hits returned as one menu.
// Searches on other servers run at the same time, one child process each; searches on this
// server run in the serving process.
#pragma once

constexpr int kSlavesMax = 64;          // entries of one .mindex file
constexpr int kSlaveHostMax = 128;      // a host name: at most 127 characters
constexpr int kSlaveSelectorMax = 512;  // a selector: at most 511 characters
constexpr int kMindexLineMax = 1024;    // a line of the file: at most 1023 characters
constexpr int kConnectLimitSeconds = 180;

// One search of the file.
struct Slave {
    int port = 0;
    char host[kSlaveHostMax] = {};
    char selector[kSlaveSelectorMax] = {};
    int sockfd = -1;  // the connection to that server (in the child that serves the entry)
    int pid = -1;     // the child serving the entry
};

extern Slave slaves[kSlavesMax];
extern int LastSlave;  // index of the last entry, -1 for none

// Answers the multi-index search of the file `name` (below the data root) for query, with
// the whole menu and its final line; view is not used. 0.
int do_mindexd(int sockfd, const char* name, const char* query, int gplus, const char* view);

// Reads the file name, else name + ".mindex", into the table: the index of its last entry,
// -1 when it has none, -2 when neither file opens. Comment lines ("#") and empty lines are
// skipped, and so are lines without a space after the host; entries after the 64th are left
// out.
[[nodiscard]] int getconfig(const char* name);

// Parses one line of a .mindex file (without its line end) into slave. False for a line
// that is no entry.
[[nodiscard]] bool parse_mindex_line(const char* line, Slave& slave);

// Runs the searches of the table and writes their hits and the final line.
void HandleQuery(int sockfd, const char* query);
