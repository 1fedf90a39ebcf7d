// The ASK answers of a request: an unnamed temporary file that only the serving process and
// its script can read.
#include "publish/ask_answers.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "doc_fixture.h"
#include "io/request_cmd.h"

namespace {

// Points TMPDIR at a directory while it lives.
class TmpdirAt {
  public:
    explicit TmpdirAt(const std::string& dir) {
        const char* old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    // An unset TMPDIR is restored as unset, not as an empty string, since getenv tells the two
    // apart.
    ~TmpdirAt() {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // A copy would restore the variable a second time, perhaps over a newer value.
    TmpdirAt(const TmpdirAt&) = delete;
    TmpdirAt& operator=(const TmpdirAt&) = delete;

  private:
    bool had_ = false;
    std::string old_;
};

// Leaves out names that begin with a dot, "." and ".." among them. A directory that cannot be
// opened gives -1, so it cannot pass for an empty one.
int entries(const std::string& dir) {
    int n = 0;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return -1;
    while (struct dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') n++;
    ::closedir(d);
    return n;
}

using SpecialAsk = DocTest;

TEST_F(SpecialAsk, AnswersAreWrittenLineByLineToAnUnlinkedFile) {
    TempDir tmp;
    // Declared after tmp, so TMPDIR is put back before the directory object is destroyed.
    TmpdirAt at(tmp.path());
    RequestCmd cmd;
    CMDpushAskline(cmd, "first answer");
    CMDpushAskline(cmd, "");
    CMDpushAskline(cmd, "third");
    ASSERT_EQ(ASKsaveAnswers(cmd), 0);
    ASSERT_TRUE(ASKfd);
    ASSERT_TRUE(ASKfile.has_value());
    EXPECT_EQ(std::string(ASKfile.value()).rfind(tmp.path() + "/gdata", 0), 0u) << ASKfile.value();
    EXPECT_NE(::access(ASKfile.value(), F_OK), 0) << "no name is left in the file system";
    EXPECT_EQ(entries(tmp.path()), 0);

    char buf[256];
    // There is no seek before this read: ASKsaveAnswers has to leave the position at the start, or
    // n would be 0.
    ssize_t n = ::read(ASKfd.get(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "first answer\n\nthird\n");
    EXPECT_NE(::fcntl(ASKfd.get(), F_GETFD) & FD_CLOEXEC, 0) << "no program inherits it unasked";

    ASKrelease();
    EXPECT_FALSE(ASKfd);
}

TEST_F(SpecialAsk, UnwritableTemporaryDirectoryLeavesNothingSet) {
    // TMPDIR names a directory that is not there, so no file can be created, and neither global
    // may hint at answers.
    TmpdirAt at(aside.at("no-such-directory"));
    RequestCmd cmd;
    CMDpushAskline(cmd, "x");
    EXPECT_EQ(ASKsaveAnswers(cmd), -1);
    EXPECT_FALSE(ASKfd);
    EXPECT_FALSE(ASKfile.has_value());
}

}  // namespace
