// A data tree in a temporary directory served without chroot, the process-wide settings a
// document transfer reads (saved and put back), a transfer log to look at, and the bytes a
// sender writes to a connection.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "config/server_config.h"
#include "io/file_stream.h"
#include "io/globals.h"
#include "io/log.h"
#include "io/openers.h"
#include "io/process_stream.h"
#include "object/item_capture.h"
#include "publish/ask_answers.h"
#include "publish/document.h"
#include "publish/text_copy.h"
#include "support/globals_guard.h"
#include "support/temp_dir.h"

// While it lives, converted copies are made of every text document, fresh and small ones
// included.
class TextCopiesOfEveryFile {
  public:
    TextCopiesOfEveryFile() : saved_(text_copy_policy) { text_copy_policy = TextCopyPolicy{0, 0}; }
    ~TextCopiesOfEveryFile() { text_copy_policy = saved_; }
    TextCopiesOfEveryFile(const TextCopiesOfEveryFile&) = delete;
    TextCopiesOfEveryFile& operator=(const TextCopiesOfEveryFile&) = delete;

  private:
    TextCopyPolicy saved_;
};

// Lines of width bytes (the line feed included), at least bytes of them.
inline std::string many_lines(size_t bytes, size_t width) {
    std::string out;
    for (size_t i = 0; out.size() < bytes; i++)
        out += std::string(width - 1, static_cast<char>('a' + i % 26)) + "\n";
    return out;
}

class DocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guard_.emplace(true);
        std::snprintf(Data_Dir, sizeof Data_Dir, "%s", data.path().c_str());
        std::snprintf(CurrentPeerName, sizeof CurrentPeerName, "%s", "client.example.org");
        std::snprintf(CurrentPeerIP, sizeof CurrentPeerIP, "%s", "10.1.2.3");
        dochroot = 0;
        IsGplus = 0;
        EXECflag = 0;
        EXECargs.init();
        ASKfile.init();
        ASKfd.reset();
        NUMmenuds = 1;
        DEBUG = 0;
        log_path_ = aside.at("transfer.log");
        LOGFileDesc = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    void TearDown() override {
        if (LOGFileDesc >= 0) ::close(LOGFileDesc);
        EXECargs.init();
        ASKfile.init();
        ASKfd.reset();
        guard_.reset();
    }

    // What send writes to its connection. send may close the connection itself (an error
    // reply does).
    template <class Send>
    static std::string reply(Send&& send) {
        return capture_writes([&](int sock) {
            int mine = ::dup(sock);
            send(mine);
            if (::fcntl(mine, F_GETFD) != -1) ::close(mine);
        });
    }

    std::string log_text() const { return read_file(log_path_); }

    // The reply of printfile for the document at path.
    std::string text_at(const std::string& path, long start = 0, long end = -1, int gplus = 0) {
        return reply([&](int sock) { printfile(sock, path.c_str(), start, end, gplus); });
    }

    // What the converted copy of the top-level document name holds after its first line.
    std::string text_copy_body(const std::string& name) const {
        std::string copy = read_file(data.at(kTextCopyPrefix + name));
        size_t nl = copy.find('\n');
        return nl == std::string::npos ? "<no first line>" : copy.substr(nl + 1);
    }

    // Sends the text document at path to a client that has gone, and ends the process with
    // status 0 if printfile returns.
    static void printfile_to_gone_client(const char* path) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) _exit(3);
        ::close(sv[1]);
        signal(SIGPIPE, SIG_IGN);
        printfile(sv[0], path, 0, -1, 0);
        _exit(0);
    }

    // The bytes compressed by the host's gzip.
    std::string gzipped(const std::string& bytes) const {
        std::string plain = aside.write("to-compress", bytes);
        FileStreamPtr s = FIOopenProcess("gzip", {"gzip", "-c", "-n", plain}, "r");
        std::string out;
        char buf[4096];
        int n;
        while (s && (n = s->readbuf(buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        EXPECT_EQ(FIOclose(std::move(s)), 0);
        return out;
    }

    // Adds a decoder row to the extension table.
    static void add_decoder(const char* ending, const std::string& program) {
        std::string line = std::string(ending) + " " + program;
        ASSERT_EQ(EXAprocessLine(Config->ext_table, EXT_DECODER, line.c_str()), 1);
    }

    // The plain error reply of a message.
    static std::string plain_error(const std::string& message) {
        return "0" + message + "\t\terror.host\t1\r\n.\r\n";
    }

    TempDir data;   // the data tree
    TempDir aside;  // outside the tree: the log, programs of the host

  private:
    std::optional<GlobalsGuard> guard_;
    std::string log_path_;
};
