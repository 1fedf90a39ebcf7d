// Decoders and scripts: which documents are replaced by a program's output, how the
// programs are run (argument vectors, their directory, their input), and the character check
// of command lines built with client words.
#include "publish/document_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "doc_fixture.h"
#include "io/byte_source.h"
#include "io/request_cmd.h"
#include "publish/ask_answers.h"
#include "publish/document.h"

namespace {

using SpecialCheck = DocTest;

// The ending is compared byte for byte: ".Z" finds its decoder while ".z" and ".GZ" find none. No
// decoder is reported as an empty string, also for an empty or null path.
TEST_F(SpecialCheck, DecoderIsChosenByTheEndingWithTheSameCase) {
    add_decoder(".Z", "/usr/bin/zcat");
    add_decoder(".gz", "gunzip");
    EXPECT_EQ(iscompressed("/notes.txt.Z"), "/usr/bin/zcat");
    EXPECT_EQ(iscompressed("/notes.txt.gz"), "gunzip");
    EXPECT_EQ(iscompressed("/notes.txt.z"), "");
    EXPECT_EQ(iscompressed("/notes.txt.GZ"), "");
    EXPECT_EQ(iscompressed("/notes.txt"), "");
    EXPECT_EQ(iscompressed(""), "");
    EXPECT_EQ(iscompressed(nullptr), "");
}

TEST_F(SpecialCheck, ScriptNeedsHashBangAndTheOwnerExecuteBit) {
    EXPECT_TRUE(isshellscript("#!/bin/sh"));
    EXPECT_TRUE(isshellscript("#!"));
    EXPECT_FALSE(isshellscript("#"));
    EXPECT_FALSE(isshellscript(" #!/bin/sh"));
    EXPECT_FALSE(isshellscript(""));
    EXPECT_FALSE(isshellscript(nullptr));

    // 0500 shows that write permission plays no part. 0477 gives execute to the group and to
    // others but only read to the owner, so it must count as not executable.
    const struct {
        int mode;
        bool exec;
    } modes[] = {{0755, true}, {0700, true}, {0500, true}, {0644, false}, {0477, false}};
    for (const auto& m : modes) {
        std::string path = data.write("m", "x");
        ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(m.mode)), 0);
        UniqueFd fd(::open(path.c_str(), O_RDONLY));
        EXPECT_EQ(isexec(fd.get()), m.exec) << std::oct << m.mode;
    }
    // A descriptor that cannot be examined counts as not executable.
    EXPECT_FALSE(isexec(-1));
}

// Quotes shield characters such as ";" and "|", but a newline, "$", a backquote, a backslash and
// "!" are refused even inside them. "<", "*" and "~" pass unquoted. The third quote case reads as
// follows: the first double quote opens, the single quote is plain text, the second double quote
// closes, and the ";" then stands outside and is refused.
TEST(SpecialGpopen, CharacterCheckOfCommandLines) {
    const struct {
        const char* line;
        bool allowed;
    } cases[] = {
        {"prog -v words here", true},
        {"prog < /dev/null", true},
        {"prog *.txt ~user", true},
        {"", true},
        {"a;b", false},
        {"\"a;b\"", true},
        {"'a;b'", true},
        {"a|b", false},
        {"a&b", false},
        {"a>b", false},
        {"a=b", false},
        {"a(b)", false},
        {"a?b", false},
        {"a[b]", false},
        {"a^b", false},
        {"a{b}", false},
        {"'(&;=>?[]^{|})'", true},
        {"\"'\";", false},     // the single quote inside double quotes is plain
        {"'\"';", false},      // and the other way round
        {"\"it's\" x", true},  // a lone single quote inside double quotes
        {"a\nb", false},
        {"'a\nb'", false},
        {"'$HOME'", false},
        {"\"`id`\"", false},
        {"'a\\b'", false},
        {"\"!\"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(GpopenAllowed(c.line), c.allowed) << c.line;
    // Null is refused although an empty line is allowed.
    EXPECT_FALSE(GpopenAllowed(nullptr));
}

// Reads until readbuf returns 0 or less. A null stream yields an empty string, so a program that
// failed to start shows up as a mismatch in the caller's comparison.
std::string read_all(FileStreamPtr& s) {
    std::string out;
    char buf[4096];
    int n;
    while (s && (n = s->readbuf(buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

TEST_F(SpecialCheck, GpopenRunsTheWordsWithoutAShellAndLogsARefusal) {
    // No shell sees this line: the quotes only group words, so the two blanks in 'a  b' survive,
    // c* is not expanded, and <x reaches echo as an ordinary word instead of opening a file.
    FileStreamPtr s = Gpopen(5, "/bin/echo 'a  b' \"c*\" <x", "r");
    ASSERT_TRUE(s);
    EXPECT_EQ(read_all(s), "a  b c* <x\n");
    // The stream is handed over by move, which leaves s free to take the next program.
    EXPECT_EQ(FIOclose(std::move(s)), 0);

    // Its input is empty, not whatever the server's standard input is.
    aside.write("readin", "#!/bin/sh\necho \"[$(cat)]\"\n", 0755);
    // The script prints what it reads between brackets, so inherited input would show up between
    // them.
    s = Gpopen(5, aside.at("readin").c_str(), "r");
    EXPECT_EQ(read_all(s), "[]\n");
    EXPECT_EQ(FIOclose(std::move(s)), 0);

    // The unquoted ";" makes the whole line fail the character check: no stream comes back, and
    // the log holds the line as it was given.
    EXPECT_FALSE(Gpopen(5, "/bin/echo a; rm -rf x", "r"));
    EXPECT_NE(log_text().find(" : Possible Security Violation '/bin/echo a; rm -rf x'\n"),
              std::string::npos)
        << log_text();
}

// Decoders and scripts through the document senders.
class SpecialRun : public DocTest {
  protected:
    std::string text(const char* path, long start = 0, long end = -1) {
        return reply([&](int sock) { printfile(sock, path, start, end, 0); });
    }
    // A program of the host outside the data tree.
    std::string host_program(const std::string& name, const std::string& body) {
        // Returns the full path of the program, ready to be given to add_decoder as the command.
        return aside.write(name, "#!/bin/sh\n" + body, 0755);
    }
    // An executable script in the data tree.
    void script(const std::string& rel, const std::string& body) {
        data.write(rel, "#!/bin/sh\n" + body, 0755);
    }
    // Sets the words together with EXECflag. With the flag on, a lone "." in the output is no
    // longer doubled, so expected replies must allow for that.
    void exec_args(const char* args) {
        EXECflag = 1;
        EXECargs.set(args);
    }
};

TEST_F(SpecialRun, CompressedTextIsSentAsTheDecoderOutput) {
    // Decoded text goes through the same line conversion as a stored file: the lone "." in the
    // packed text arrives as "..".
    data.write("notes.txt.gz", gzipped("one\n.\nthree\n"));
    add_decoder(".gz", "zcat");
    EXPECT_EQ(text("/notes.txt.gz"), "one\r\n..\r\nthree\r\n.\r\n");
}

TEST_F(SpecialRun, DecoderGetsProgramAndPathOnlyWithQuotesKept) {
    add_decoder(".dec", host_program("show", "echo \"$#:$1\"\n"));
    data.write("it's \"odd\".dec", "stored\n");
    // The program prints its argument count and its first argument. The leading "1:" proves that a
    // name with a blank and quotes arrived as a single word.
    EXPECT_EQ(text("/it's \"odd\".dec"), "1:" + data.path() + "/it's \"odd\".dec\r\n.\r\n");
}

TEST_F(SpecialRun, DecoderComesBeforeScriptAndEmptyFilesAreNeverReplaced) {
    add_decoder(".dec", host_program("dec", "echo decoded\n"));
    // This file qualifies twice, by its ending and as an executable script. The output tells which
    // rule won: "decoded" from the decoder, "ran" from the script.
    script("both.dec", "echo ran\n");
    EXPECT_EQ(text("/both.dec"), "decoded\r\n.\r\n");
    // The decoder prints its word whatever the file holds, so a reply with only the final line
    // shows that it was not run.
    data.write("empty.dec", "");
    EXPECT_EQ(text("/empty.dec"), ".\r\n");
    data.write("empty-exec", "", 0755);
    EXPECT_EQ(text("/empty-exec"), ".\r\n");
}

TEST_F(SpecialRun, AProgramThatCannotStartNeverShowsAnEmptySuccess) {
    // A missing decoder: the document is sent as stored.
    add_decoder(".dec", "/no/such/decoder");
    data.write("plain.dec", "stored\n");
    EXPECT_EQ(text("/plain.dec"), "stored\r\n.\r\n");
    // A script whose interpreter is missing is refused, not shown.
    data.write("cgi/broken", "#!/no/such/interpreter\necho secret\n", 0755);
    // Falling back to the stored text, as for the decoder above, would disclose the script's
    // source. The reply is therefore an error without the word "secret".
    EXPECT_EQ(text("/cgi/broken"), plain_error("Refused to run this program"));
}

TEST_F(SpecialRun, ScriptWithoutTheExecuteBitIsSentAsText) {
    data.write("show.sh", "#!/bin/sh\necho ran\n", 0644);
    // Mode 0644 lacks the owner's execute bit, so the "#!" line alone does not make this a program
    // and its source is the document.
    EXPECT_EQ(text("/show.sh"), "#!/bin/sh\r\necho ran\r\n.\r\n");
}

TEST_F(SpecialRun, ScriptRunsInItsDirectoryWithItsPathAndNoArguments) {
    // Prints the script's path, its argument count and its working directory in one line, so a
    // single comparison covers all three.
    script("cgi/where", "echo \"$0|$#|$(pwd)\"\n");
    script("top", "pwd\n");
    char before[4096];
    // A change of directory in the serving process would outlast the request, so the directory is
    // compared before and after the two runs.
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    EXPECT_EQ(text("/cgi/where"), data.path() + "/cgi/where|0|" + data.path() + "/cgi\r\n.\r\n");
    EXPECT_EQ(text("/top"), data.path() + "\r\n.\r\n");
    char after[4096];
    ASSERT_NE(::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after) << "the server's own directory is kept";
}

TEST_F(SpecialRun, ExecArgumentsAreSplitIntoWords) {
    script("cgi/args", "for a in \"$@\"; do echo \"<$a>\"; done\n");
    // Splits into four words. The leading blank adds none, the ";" passes because it is quoted,
    // and x* stays as typed since nothing expands it.
    exec_args(" -v 'two words' \"a;b\" x*");
    EXPECT_EQ(text("/cgi/args"), "<-v>\r\n<two words>\r\n<a;b>\r\n<x*>\r\n.\r\n");
}

TEST_F(SpecialRun, RefusedArgumentsAreLoggedAndTheScriptIsNeitherRunNorShown) {
    script("cgi/args", "echo ran\n");
    exec_args("a;b");
    EXPECT_EQ(text("/cgi/args"), plain_error("Refused to run this program"));
    // The logged line shows how the command is put together: the quoted path, the client's words,
    // then the empty input. The path has a double slash where the data root, a "/" and the
    // selector's own "/" meet.
    EXPECT_NE(log_text().find(" : Possible Security Violation '\"" + data.path() +
                              "//cgi/args\" a;b < /dev/null '\n"),
              std::string::npos)
        << log_text();

    // A word longer than a command line may hold is refused as well.
    exec_args(std::string(300, 'w').c_str());
    EXPECT_EQ(text("/cgi/args"), plain_error("Refused to run this program"));
}

TEST_F(SpecialRun, ScriptReadsTheAskAnswersOrAnEmptyInput) {
    script("cgi/form", "echo \"[$(cat)]\"\n");
    EXPECT_EQ(text("/cgi/form"), "[]\r\n.\r\n");

    RequestCmd cmd;
    CMDpushAskline(cmd, "Joe");
    CMDpushAskline(cmd, "42");
    ASSERT_EQ(ASKsaveAnswers(cmd), 0);
    // The answers reach the script as "Joe" and "42" on separate lines. The shell's $(...) drops
    // the last line end, which is why the bracket follows 42 directly.
    EXPECT_EQ(text("/cgi/form"), "[Joe\r\n42]\r\n.\r\n");
    EXPECT_FALSE(ASKfd) << "the answers are released with the document";
    // A second run must find an empty input again; otherwise one request's answers would reach the
    // next script.
    EXPECT_EQ(text("/cgi/form"), "[]\r\n.\r\n");
}

TEST_F(SpecialRun, ScriptOutputIsSentWholeForARange) {
    script("cgi/out", "echo first; echo second\n");
    // Offsets 3 to 5 would fall inside "first", but they do not apply to a program's output, so
    // both lines arrive.
    EXPECT_EQ(text("/cgi/out", 3, 5), "first\r\nsecond\r\n.\r\n");
}

TEST_F(SpecialRun, BinaryScriptOutputEndsAtCloseWithoutASize) {
    script("gen.bin", "printf 'a\\0b'\n");
    // The size of the output is not known beforehand, so the header is +-2 and the end of the
    // connection marks the end. No final "." line is added, and the nul byte is sent like any
    // other.
    EXPECT_EQ(reply([](int sock) { send_binary(sock, "/gen.bin", 1); }),
              "+-2\r\n" + std::string("a\0b", 3));
}

TEST_F(SpecialRun, SpecialfileLeavesTheReadPositionAndSaysNoneForPlainFiles) {
    data.write("plain.txt", "hello world\n");
    UniqueFd fd(::open(data.at("plain.txt").c_str(), O_RDONLY));
    // Looking for "#!" must not move the position, because a caller may already have placed it for
    // a range. Offset 6 is just after "hello ".
    ASSERT_EQ(::lseek(fd.get(), 6, SEEK_SET), 6);
    // Starts as true so that the check below proves the call sets it to false.
    bool refused = true;
    EXPECT_FALSE(specialfile(1, fd.get(), "/plain.txt", &refused));
    EXPECT_FALSE(refused);
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 6);
}

}  // namespace
