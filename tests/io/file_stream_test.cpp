#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "io/file_stream.h"
#include "support/temp_dir.h"

namespace {

using Words = std::vector<std::string>;

// Everything a process stream delivers until its end.
std::string read_all(FileStream& s) {
    std::string out;
    char buf[700];
    int n;
    while ((n = FIOreadbuf(s, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

std::string run_reading(const Words& argv, int stdin_fd = -1) {
    FileStreamPtr s = FIOopenProcess(argv[0].c_str(), argv, "r", stdin_fd);
    if (!s) return "<no stream>";
    std::string out = read_all(*s);
    EXPECT_EQ(FIOclose(std::move(s)), 0);
    return out;
}

}  // namespace

TEST(FileStream, NewStreamIsInTheInitialState) {
    FileStreamPtr s = FIOnew();
    EXPECT_EQ(s->pos, -1);
    EXPECT_EQ(s->len, -1);
    EXPECT_EQ(s->is_socket, -1);
    EXPECT_EQ(s->fd, -1);
    EXPECT_EQ(s->pid, -1);
    EXPECT_FALSE(s->filename.has_value());
}

TEST(FileStream, FileIsReadInBlocksUntilItsEnd) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 10000; i++) content.push_back(static_cast<char>('a' + i % 26));
    FileStreamPtr s = FIOopenUFS(dir.write("f", content).c_str(), O_RDONLY, 0);
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->filename.value(), dir.at("f").c_str());
    EXPECT_EQ(s->is_socket, 0);
    std::vector<int> sizes;
    std::string got;
    char block[512];
    int n;
    while ((n = FIOreadbuf(*s, block, 512)) > 0) {
        sizes.push_back(n);
        got.append(block, static_cast<size_t>(n));
    }
    EXPECT_EQ(n, 0);
    std::vector<int> want(19, 512);
    want.push_back(272);
    EXPECT_EQ(sizes, want);
    EXPECT_EQ(got, content);
    EXPECT_EQ(FIOclose(std::move(s)), 0);
}

TEST(FileStream, EmptyFileReadsZeroAtOnce) {
    TempDir dir;
    FileStreamPtr s = FIOopenUFS(dir.write("empty", "").c_str(), O_RDONLY, 0);
    ASSERT_TRUE(s);
    char buf[16];
    EXPECT_EQ(FIOreadbuf(*s, buf, sizeof buf), 0);
    EXPECT_EQ(FIOreadline(*s, buf, sizeof buf), 0);
}

TEST(FileStream, OpenFailuresGiveNoStream) {
    TempDir dir;
    EXPECT_FALSE(FIOopenUFS(nullptr, O_RDONLY, 0));
    EXPECT_FALSE(FIOopenUFS(dir.at("missing").c_str(), O_RDONLY, 0));
    EXPECT_EQ(FIOclose(nullptr), 0);
}

TEST(FileStream, LinesOfAMappedFile) {
    TempDir dir;
    FileStreamPtr s = FIOopenUFS(dir.write("link", "Name=x\r\nType=1\nlast").c_str(), O_RDONLY, 0);
    ASSERT_TRUE(s);
    char buf[64];
    EXPECT_EQ(FIOreadlinezap(*s, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "Name=x");
    EXPECT_EQ(FIOreadline(*s, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "Type=1\n");
    EXPECT_EQ(FIOreadtoken(*s, buf, sizeof buf, '\n'), 5);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(FIOreadline(*s, buf, sizeof buf), 0);
}

TEST(FileStream, StreamOverDescriptorReadsThroughTheBuffer) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    FileStreamPtr w = FIOopenfd(fds[1], 0);
    EXPECT_EQ(FIOwritestring(*w, "one\r\ntwo\n"), 0);
    EXPECT_EQ(FIOwriten(*w, "3", 1), 1);
    EXPECT_EQ(FIOclose(std::move(w)), 0);
    FileStreamPtr r = FIOopenfd(fds[0], 0);
    char buf[64];
    EXPECT_EQ(FIOreadlinezap(*r, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "one");
    EXPECT_EQ(FIOreadline(*r, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "two\n");
    EXPECT_EQ(FIOreadline(*r, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "3");
    EXPECT_EQ(FIOclose(std::move(r)), 0);
}

TEST(FileStreamPool, KeepsAtMost256ReleasedStreams) {
    std::vector<FileStreamPtr> open;
    for (int i = 0; i < 300; i++) open.push_back(FIOnew());
    EXPECT_EQ(FIOpoolSize(), 0);
    FileStream* first = open.front().get();
    open.clear();
    EXPECT_EQ(FIOpoolSize(), kFIOpoolMax);
    // Released streams come back in the initial state.
    std::vector<FileStreamPtr> again;
    bool reused = false;
    for (int i = 0; i < kFIOpoolMax; i++) {
        again.push_back(FIOnew());
        reused = reused || again.back().get() == first;
        EXPECT_EQ(again.back()->fd, -1);
    }
    EXPECT_TRUE(reused);
    EXPECT_EQ(FIOpoolSize(), 0);
}

TEST(FileStreamPool, ReleasedFileStreamLeavesNoOpenDescriptor) {
    TempDir dir;
    int fd;
    {
        FileStreamPtr s = FIOopenUFS(dir.write("f", "x").c_str(), O_RDONLY, 0);
        ASSERT_TRUE(s);
        fd = s->fd;
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(FIOgetargv, SplitsWithShellLikeQuoting) {
    struct Case {
        const char* line;
        Words want;
    } cases[] = {
        {R"(prog "a b" 'c d' e\ f)", {"prog", "a b", "c d", "e f"}},
        {" prog", {"", "prog"}},
        {"prog  \t x  \t ", {"prog", "x"}},
        // A quote of the other kind inside quotes is dropped too.
        {R"('say "hi"' "it's")", {"say hi", "its"}},
        {R"("a\b" 'c\d' e\\f g\)", {R"(a\b)", R"(c\d)", R"(e\f)", "g"}},
        {R"(x "" y)", {"x", "", "y"}},
        {R"(unbalanced "quote here)", {"unbalanced", "quote here"}},
        {"odd 'single", {"odd", "single"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto got = FIOgetargv(c.line);
        ASSERT_TRUE(got) << c.line;
        EXPECT_EQ(*got, c.want) << c.line;
    }
    EXPECT_FALSE(FIOgetargv(nullptr));
}

TEST(FIOgetargv, RefusesLinesBeyondItsLimits) {
    std::string words;
    for (int i = 0; i < kFIOargsMax; i++) words += "w ";
    auto at_limit = FIOgetargv(words.c_str());
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->size(), static_cast<size_t>(kFIOargsMax));
    std::string many;
    for (int i = 0; i < 200; i++) many += "w" + std::to_string(i) + " ";
    EXPECT_FALSE(FIOgetargv(many.c_str()));
    EXPECT_TRUE(FIOgetargv(std::string(kFIOwordMax, 'x').c_str()));
    EXPECT_FALSE(FIOgetargv(("prog " + std::string(kFIOwordMax + 1, 'x')).c_str()));
    EXPECT_EQ(FIOsystem(many.c_str()), -1);
}

TEST(FIOsystem, ReturnsTheLowFourBitsOfTheProgramsResult) {
    EXPECT_EQ(FIOsystem("sh -c 'exit 3'"), 3);
    EXPECT_EQ(FIOsystem("sh -c 'exit 19'"), 3);
    EXPECT_EQ(FIOsystem("sh -c 'exit 16'"), -1);  // a failure never reads as success
    EXPECT_EQ(FIOsystem("sh -c 'exit 32'"), -1);
    EXPECT_EQ(FIOsystem("/bin/true"), 0);
    EXPECT_EQ(FIOsystem("sh -c 'kill -TERM $$'"), SIGTERM);
    EXPECT_EQ(FIOsystem("no-such-program-anywhere"), 1);
    EXPECT_EQ(FIOsystem("/no/such/program"), 1);
    EXPECT_EQ(FIOsystem(""), -1);
    EXPECT_EQ(FIOsystem(nullptr), -1);
}

TEST(FIOsystem, ArgumentsAreNeverSeenByAShell) {
    TempDir dir;
    std::string marker = dir.at("marker");
    std::string line = "echo x; touch " + marker + " $(touch " + marker + ")";
    FileStreamPtr s = FIOopenCmdline(("|" + line).c_str(), "r");
    ASSERT_TRUE(s);
    EXPECT_EQ(read_all(*s), "x; touch " + marker + " $(touch " + marker + ")\n");
    EXPECT_EQ(FIOclose(std::move(s)), 0);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST(FIOwaitpid, WithoutAChildNoStatusCanBeCollected) {
    FileStreamPtr s = FIOnew();
    EXPECT_EQ(FIOwaitpid(*s), -1);
    s->pid = getpid();  // not our child
    EXPECT_EQ(FIOwaitpid(*s), -1);
    s->pid = -1;
}

TEST(ProcessStream, ReadModeReadsTheProgramsOutput) {
    EXPECT_EQ(run_reading({"printf", "%s|%s", "a b", "c"}), "a b|c");
    EXPECT_EQ(run_reading({"/bin/echo", "-n", "abs"}), "abs");
}

TEST(ProcessStream, AProgramThatCannotStartGivesNoStream) {
    EXPECT_FALSE(FIOopenProcess("/no/such/program", {"/no/such/program"}, "r"));
    EXPECT_FALSE(FIOopenProcess("no-such-program-anywhere", {"x"}, "w"));
    EXPECT_EQ(FIOsystem("/no/such/program"), 1);  // without a pipe the result says it
}

TEST(ProcessStream, WriteModeFeedsTheProgramsInput) {
    TempDir dir;
    std::string out = dir.at("out");
    FileStreamPtr s = FIOopenProcess("sh", {"sh", "-c", "cat > \"$0\"", out}, "w");
    ASSERT_TRUE(s);
    EXPECT_GE(s->fd, 0);
    EXPECT_EQ(FIOwritestring(*s, "to the child\n"), 0);
    EXPECT_EQ(FIOclose(std::move(s)), 0);
    EXPECT_EQ(read_file(out), "to the child\n");
}

TEST(ProcessStream, WithoutModeNoPipeIsKept) {
    FileStreamPtr s = FIOopenProcess("sh", {"sh", "-c", "exit 5"}, "");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fd, -1);
    EXPECT_GT(s->pid, 0);
    EXPECT_EQ(FIOclose(std::move(s)), 5);
    EXPECT_EQ(FIOexecv("sh", {"sh", "-c", "exit 6"}), 6);
    EXPECT_FALSE(FIOopenProcess(nullptr, {}, "r"));
    EXPECT_EQ(FIOexecv(nullptr, {}), -1);
}

TEST(ProcessStream, StdinDescriptorBecomesTheProgramsInput) {
    TempDir dir;
    int fd = open(dir.write("answers", "yes\nno\n").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(run_reading({"cat"}, fd), "yes\nno\n");
    close(fd);
    int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(run_reading({"cat"}, devnull), "");
    EXPECT_EQ(FIOsystem("sh -c 'read x; test -z \"$x\"'", devnull), 0);
    close(devnull);
}

TEST(ProcessStream, ChildHasDefaultSigpipe) {
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    std::string status = run_reading({"cat", "/proc/self/status"});
    sigaction(SIGPIPE, &old, nullptr);
    size_t at = status.find("SigIgn:");
    ASSERT_NE(at, std::string::npos);
    unsigned long long ignored = std::stoull(status.substr(at + 7), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u);
}

TEST(ProcessStream, ChildInheritsNoDescriptorOfOurs) {
    TempDir dir;
    FileStreamPtr file = FIOopenUFS(dir.write("f", "x").c_str(), O_RDONLY, 0);
    ASSERT_TRUE(file);
    FileStreamPtr pipe_end = FIOopenProcess("cat", {"cat"}, "r");
    ASSERT_TRUE(pipe_end);
    auto child_has = [](int fd) {
        std::string probe = "test -e /proc/self/fd/" + std::to_string(fd);
        return FIOexecv("sh", {"sh", "-c", probe}) == 0;
    };
    EXPECT_FALSE(child_has(file->fd));
    EXPECT_FALSE(child_has(pipe_end->fd));
    int inherited = fcntl(file->fd, F_DUPFD, 10);  // a copy without close-on-exec
    EXPECT_TRUE(child_has(inherited));
    close(inherited);
    EXPECT_EQ(FIOclose(std::move(pipe_end)), 0);
}
