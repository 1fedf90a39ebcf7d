// Replays every file of the corpus directories named on the command line through the
// fuzz target, so that an ordinary (sanitized) build checks the corpus as a test.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Returns 0 once the input has run and 1 only if the file cannot be opened. A property that fails
// inside the target ends the whole process, so it never comes back as a result here.
static int replay_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 0;
}

int main(int argc, char** argv) {
    int files = 0;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            std::fprintf(stderr, "no corpus at %s\n", argv[i]);
            return 1;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (replay_file(argv[i]) != 0) return 1;
            files++;
            continue;
        }
        DIR* dir = opendir(argv[i]);
        if (dir == nullptr) return 1;
        std::vector<std::string> names;
        while (struct dirent* e = readdir(dir)) {
            // Skips "." and ".." along with hidden files. Names are gathered first, so the
            // directory is closed before an input runs.
            if (e->d_name[0] != '.') names.push_back(std::string(argv[i]) + "/" + e->d_name);
        }
        closedir(dir);
        for (const auto& n : names) {
            if (replay_file(n) != 0) return 1;
            files++;
        }
    }
    std::printf("replayed %d inputs\n", files);
    // Replaying nothing counts as failure, so an empty corpus directory cannot pass as a
    // successful test.
    return files > 0 ? 0 : 1;
}
