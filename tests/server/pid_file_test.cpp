/*
 * Checks how note files named after process ids are counted, cleaned up, written and removed.
 * Counting and cleaning run in the test process on hand-made files. Creating and writing run in
 * forked children, whose exit code carries the verdict back: 0 for success, 10 and up for the step
 * that failed. In a child, PIDopen comes first, then PIDcreate, then the writes.
 */
#include "server/pid_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "io/menud_exit.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

TEST(PidCount, CountsOnlyNamesOfDecimalDigits) {
    TempDir dir;
    for (const char* name : {"12", "345", "7", "notes", "12a", ".hidden"}) dir.write(name, "");
    // Only the name counts, not the kind of entry: with 12, 345 and 7 this directory makes 4.
    dir.mkdir("99");
    EXPECT_EQ(PIDnumprocs(dir.path().c_str()), 4);
}

TEST(PidCount, IsMinusOneWithoutAReadableDirectory) {
    TempDir dir;
    // A null, empty or missing path gives -1, which keeps it apart from the 0 of a directory that
    // is merely empty.
    EXPECT_EQ(PIDnumprocs(nullptr), -1);
    EXPECT_EQ(PIDnumprocs(""), -1);
    EXPECT_EQ(PIDnumprocs(dir.at("missing").c_str()), -1);
    EXPECT_EQ(PIDnumprocs(dir.path().c_str()), 0);
}

TEST(PidClean, RemovesFilesOfDeadProcessesAndKeepsTheRest) {
    TempDir dir;
    // This id belonged to a child already reaped, so no process has it unless the system hands it
    // out again; getpid() is surely live.
    std::string stale = std::to_string(dead_pid());
    std::string live = std::to_string(getpid());
    for (const std::string& name : {stale, live, std::string("3"), std::string("notes")})
        dir.write(name, "");
    PIDclean(dir.path().c_str());
    EXPECT_FALSE(file_exists(dir.at(stale)));
    EXPECT_TRUE(file_exists(dir.at(live)));
    // This file is expected to stay, with no check of whether a process 3 is running.
    EXPECT_TRUE(file_exists(dir.at("3")));
    EXPECT_TRUE(file_exists(dir.at("notes")));
}

TEST(PidDone, RemovesTheFileOfTheProcessOnly) {
    TempDir dir;
    dir.write("4242", "");
    dir.write("4243", "");
    PIDdone(dir.path().c_str(), 4242);
    // With no directory given the call removes nothing, so 4243 stays.
    PIDdone(nullptr, 4243);
    EXPECT_FALSE(file_exists(dir.at("4242")));
    EXPECT_TRUE(file_exists(dir.at("4243")));
}

TEST(PidFile, NotesGoToTheProcessFileWhichTheOrderlyEndRemoves) {
    TempDir dir;
    TempDir elsewhere;
    std::string d = dir.path();
    int status = run_in_child([&] {
        // Moving elsewhere first lets the getcwd check below show that the PID calls leave the
        // working directory alone.
        if (chdir(elsewhere.path().c_str()) != 0) _exit(10);
        if (PIDopen(d.c_str()) != 0 || PIDcreate(getuid(), getgid()) != 0) _exit(11);
        PIDwritef(d.c_str(), "connection from %s\n", "client.example");
        PIDwritef(d.c_str(), "%s to %s\n", "1/docs", "client.example");
        std::string mine = d + "/" + std::to_string(getpid());
        if (read_file(mine) != "connection from client.example\n1/docs to client.example\n")
            _exit(12);
        struct stat st;
        if (::stat(mine.c_str(), &st) != 0 || (st.st_mode & 0777) != 0644) _exit(13);
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr || elsewhere.path() != cwd) _exit(14);
        // The removal depends on this way out: a plain _exit, as in the next test, would leave the
        // file and the count below would be 1.
        menud_exit(0);
    });
    EXPECT_EQ(exit_code(status), 0);
    EXPECT_EQ(PIDnumprocs(d.c_str()), 0);
}

TEST(PidFile, TheDirectoryOpenedBeforeAChangeOfRootStillTakesTheFile) {
    if (getuid() != 0) GTEST_SKIP() << "chroot needs root";
    TempDir dir;
    TempDir root;
    std::string d = dir.path();
    int status = run_in_child([&] {
        if (PIDopen(d.c_str()) != 0) _exit(10);
        // From here the path in d leads nowhere, so PIDcreate can succeed only through what
        // PIDopen opened before.
        if (chroot(root.path().c_str()) != 0 || chdir("/") != 0) _exit(11);
        if (PIDcreate(0, 0) != 0) _exit(12);
        if (PIDwrite(d.c_str(), "inside\n") != 0) _exit(13);
        _exit(0);  // leaves the file, to be seen from outside
    });
    ASSERT_EQ(exit_code(status), 0);
    EXPECT_EQ(PIDnumprocs(d.c_str()), 1);
}

TEST(PidFile, NothingIsWrittenWithoutAPidsDirectory) {
    int status = run_in_child([] {
        if (PIDopen(nullptr) != -1 || PIDopen("") != -1) _exit(10);
        if (PIDcreate(0, 0) != -1) _exit(11);
        // Writing without a directory counts as success, unlike opening and creating, which give
        // -1.
        if (PIDwrite("", "note\n") != 0) _exit(12);
        _exit(0);
    });
    EXPECT_EQ(exit_code(status), 0);
}

TEST(PidFile, ALongNoteIsCutToItsRoom) {
    TempDir dir;
    std::string d = dir.path();
    int status = run_in_child([&] {
        if (PIDopen(d.c_str()) != 0 || PIDcreate(getuid(), getgid()) != 0) _exit(10);
        // Uncut, the note would be 16 + 2000 + 1 = 2017 characters; the file must hold exactly
        // kPidNoteMax - 1.
        std::string long_name(2000, 'x');
        PIDwritef(d.c_str(), "connection from %s\n", long_name.c_str());
        std::string text = read_file(d + "/" + std::to_string(getpid()));
        _exit(text.size() == kPidNoteMax - 1 ? 0 : 11);
    });
    EXPECT_EQ(exit_code(status), 0);
}

}  // namespace
