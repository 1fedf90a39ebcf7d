#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "io/globals.h"
#include "io/log.h"
#include "support/globals_guard.h"

namespace {

std::string working_directory() {
    char here[PATH_MAX];
    return getcwd(here, sizeof here) != nullptr ? here : "";
}

}  // namespace

// One setting of each kind the list holds (text array, number, counted and plain string),
// the one a guard once forgot (RunLS), and what the guard keeps besides the list.
TEST(GlobalsGuard, EverySettingChangedUnderTheGuardIsPutBack) {
    std::string data_dir = Data_Dir;
    int runls = RunLS;
    double load = maxload;
    bool had_user = CurrentUser.has_value();
    std::string user = CurrentUser.c_str();
    std::string host = Zehostname;
    int logdesc = LOGFileDesc;
    std::string cwd = working_directory();
    {
        GlobalsGuard guard;
        GlobalsGuard::set_data_dir("/somewhere/else");
        RunLS = !runls;
        maxload = 12.5;
        CurrentUser.set("someone");
        Zehostname = "changed.example";
        LOGFileDesc = 99;
        ASSERT_EQ(chdir("/"), 0);
    }
    EXPECT_EQ(Data_Dir, data_dir);
    EXPECT_EQ(RunLS, runls);
    EXPECT_EQ(maxload, load);
    EXPECT_EQ(CurrentUser.has_value(), had_user);
    EXPECT_EQ(CurrentUser.c_str(), user);
    EXPECT_EQ(Zehostname, host);
    EXPECT_EQ(LOGFileDesc, logdesc);
    EXPECT_EQ(working_directory(), cwd);
}
