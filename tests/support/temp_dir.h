// A temporary directory removed (with everything in it) when the test ends.
#pragma once

#include <ctime>
#include <string>

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path()/rel
    std::string at(const std::string& rel) const { return path_ + "/" + rel; }
    // Writes a file (creating parent directories); returns its full path.
    std::string write(const std::string& rel, const std::string& bytes, int mode = 0644) const;
    std::string mkdir(const std::string& rel) const;

  private:
    std::string path_;
};

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string& path);
// Whether something exists at the path (a link is followed).
bool file_exists(const std::string& path);
// Sets the access and modification time of the file; a failure fails the test.
void set_mtime(const std::string& path, time_t when);
