// Reading configuration files: lines, continuation lines, INCLUDE files and the errors that
// end the process. The reader returns a status and the text of the error; GDCfromFile prints
// it and exits, so tests and fuzz targets can read any text without ending.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/server_config.h"
#include "io/byte_source.h"

constexpr int kConfigLineMax = 512;  // a line (with its continuations) holds 511 characters
constexpr int kIncludeMax = 10;      // open files: the one read plus nine levels of INCLUDE

enum ConfigStatus {
    CONF_OK = 0,
    CONF_CANNOT_OPEN,     // the file given to the reader (message on standard output)
    CONF_CANNOT_INCLUDE,  // an INCLUDE file (the rest on standard error)
    CONF_NESTING,
    CONF_NO_COLON,
    CONF_BAD_LINE,
};

// Opens a configuration file: a byte source, or nullptr when it cannot be opened.
using ConfigOpener = std::function<std::shared_ptr<ByteSource>(const std::string& path)>;

// The opener of files on disk.
std::shared_ptr<ByteSource> GDCopenFile(const std::string& path);

// Reads the file at path and every file it includes into config; a relative INCLUDE name is
// taken below include_dir. CONF_OK, or the status of the first error (nothing after it is
// read) with the text to print in message.
ConfigStatus GDCreadFile(ServerConfig& config, const char* path, const ConfigOpener& open,
                         std::string& message, const char* include_dir = kConfigDir);

// Reads like GDCreadFile but goes on past every problem, appending each to problems as
// "FILE:LINE: what is wrong" ("FILE: reason" for a file that cannot be opened). Returns the
// number of problems added.
size_t GDCcheckFile(ServerConfig& config, const char* path, const ConfigOpener& open,
                    std::vector<std::string>& problems);

// Checks every AUXCONF file of config as GDCcheckFile does, a relative name taken from the data
// directory. Returns the number of problems added.
size_t GDCcheckAuxFiles(const ServerConfig& config, const char* data_dir,
                        std::vector<std::string>& problems);

// Prints an error's message on its stream and ends the process with status 255 (-1).
[[noreturn]] void GDCfatal(ConfigStatus status, const std::string& message);
