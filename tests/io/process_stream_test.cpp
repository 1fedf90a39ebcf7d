/*
 * Starts real programs through the process streams and checks their output, input, exit results
 * and inherited state. A stream carries a pipe descriptor and a child's pid: the test reads or
 * writes through the first, and FIOclose then collects the child's result. FIOsystem and FIOexecv
 * do the whole run in one call and return that result directly.
 */
#include "io/process_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "io/netio.h"
#include "io/stream_pool.h"
#include "support/open_descriptors.h"
#include "support/temp_dir.h"

namespace {

using Words = std::vector<std::string>;

// Everything a process stream delivers until its end.
std::string read_all(FileStream& s) {
    std::string out;
    char buf[700];
    int n;
    while ((n = s.readbuf(buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

// argv[0] also serves as the program to start, so argv must not be empty. stdin_fd stays the
// caller's to close.
std::string run_reading(const Words& argv, int stdin_fd = -1) {
    FileStreamPtr s = FIOopenProcess(argv[0].c_str(), argv, "r", stdin_fd);
    if (!s) return "<no stream>";
    std::string out = read_all(*s);
    EXPECT_EQ(FIOclose(std::move(s)), 0);
    return out;
}

}  // namespace

TEST(FIOsystem, ReturnsTheLowFourBitsOfTheProgramsResult) {
    EXPECT_EQ(FIOsystem("sh -c 'exit 3'"), 3);
    // 19 is 16 + 3, so the low four bits give 3. For 16 and 32 those bits are 0, which would look
    // like success, hence -1.
    EXPECT_EQ(FIOsystem("sh -c 'exit 19'"), 3);
    EXPECT_EQ(FIOsystem("sh -c 'exit 16'"), -1);  // a failure never reads as success
    EXPECT_EQ(FIOsystem("sh -c 'exit 32'"), -1);
    EXPECT_EQ(FIOsystem("/bin/true"), 0);
    EXPECT_EQ(FIOsystem("sh -c 'kill -TERM $$'"), SIGTERM);
    EXPECT_EQ(FIOsystem("no-such-program-anywhere"), 1);
    EXPECT_EQ(FIOsystem("/no/such/program"), 1);
    EXPECT_EQ(FIOsystem(""), -1);
    EXPECT_EQ(FIOsystem(nullptr), -1);
    std::string many;  // more words than a command line may hold
    for (int i = 0; i < 200; i++) many += "w" + std::to_string(i) + " ";
    EXPECT_EQ(FIOsystem(many.c_str()), -1);
}

TEST(FIOsystem, ArgumentsAreNeverSeenByAShell) {
    TempDir dir;
    std::string marker = dir.at("marker");
    std::string line = "echo x; touch " + marker + " $(touch " + marker + ")";
    // The words go to echo as plain arguments, so ";" and "$(" come back in its output. A shell
    // would have created the marker file instead.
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
    // Reset before the stream is destroyed, so that it no longer names this very process.
    s->pid = -1;
}

TEST(ProcessStream, ReadModeReadsTheProgramsOutput) {
    EXPECT_EQ(run_reading({"printf", "%s|%s", "a b", "c"}), "a b|c");
    EXPECT_EQ(run_reading({"/bin/echo", "-n", "abs"}), "abs");
}

TEST(ProcessStream, AProgramThatCannotStartGivesNoStreamAndLeavesNoDescriptor) {
    size_t before = open_descriptors();
    EXPECT_FALSE(FIOopenProcess("/no/such/program", {"/no/such/program"}, "r"));
    EXPECT_FALSE(FIOopenProcess("no-such-program-anywhere", {"x"}, "w"));
    EXPECT_EQ(FIOsystem("/no/such/program"), 1);  // without a pipe the result says it
    EXPECT_EQ(open_descriptors(), before);
}

TEST(ProcessStream, WriteModeFeedsTheProgramsInput) {
    TempDir dir;
    std::string out = dir.at("out");
    // With sh -c, the word after the script becomes $0, so the path needs no quoting inside the
    // script.
    FileStreamPtr s = FIOopenProcess("sh", {"sh", "-c", "cat > \"$0\"", out}, "w");
    ASSERT_TRUE(s);
    EXPECT_GE(s->fd, 0);
    EXPECT_EQ(writestring(s->fd, "to the child\n"), 0);
    // Closing the pipe gives cat its end of input, and waiting for the result means the file is
    // complete when it is read below.
    EXPECT_EQ(FIOclose(std::move(s)), 0);
    EXPECT_EQ(read_file(out), "to the child\n");
}

TEST(ProcessStream, WithoutModeNoPipeIsKept) {
    FileStreamPtr s = FIOopenProcess("sh", {"sh", "-c", "exit 5"}, "");
    ASSERT_TRUE(s);
    // The pid is still recorded without a pipe, which is how FIOclose can return 5.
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
    // An ignored signal stays ignored across exec, unlike a handled one, so the child shows the
    // default only if it was restored for it.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    std::string status = run_reading({"cat", "/proc/self/status"});
    sigaction(SIGPIPE, &old, nullptr);
    size_t at = status.find("SigIgn:");
    ASSERT_NE(at, std::string::npos);
    // The mask is hexadecimal, with signal n at bit n - 1: SIGPIPE is 13, so its bit is 0x1000.
    // The 7 skips "SigIgn:".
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
    // The control case: it shows that the probe does report a descriptor that is passed on.
    int inherited = fcntl(file->fd, F_DUPFD, 10);  // a copy without close-on-exec
    EXPECT_TRUE(child_has(inherited));
    close(inherited);
    EXPECT_EQ(FIOclose(std::move(pipe_end)), 0);
}
