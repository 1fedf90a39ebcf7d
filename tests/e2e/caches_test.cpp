// Menu caches of the real server: a later request answered from ".cache" or ".cache+" (shown
// by changing the directory in between), which requests write which cache, -C, and caches
// replaced whole while other servers read them.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "publish_helpers.h"

namespace e2e {
namespace {

std::string menu_without_end(const std::string& reply) {
    return reply.size() >= 3 ? reply.substr(0, reply.size() - 3) : reply;
}

// The names in the directory that begin with ".cache".
std::vector<std::string> cache_files(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind(".cache", 0) == 0) names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Caches, LaterRequestsAreAnsweredFromTheCacheOfTheirForm) {
    Site site;
    site.put("d/one.txt", "1\n");
    site.put("h/page.txt", "p\n");
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    auto get = [&](const std::string& request) { return gopher_request(server.port(), request); };
    const std::string dir = site.data() + "/d/";

    // A plain request writes only the plain cache: the menu's lines without the end line.
    std::string plain = get("1/d\r\n");
    EXPECT_EQ(read_file(dir + ".cache"), menu_without_end(plain));
    EXPECT_FALSE(file_exists(dir + ".cache+"));
    site.put("d/two.txt", "2\n");
    EXPECT_EQ(get("1/d\r\n"), plain) << "answered from .cache, the new file does not show";

    // A Gopher+ request has no fresh ".cache+": it builds the menu and writes both caches.
    std::string listing = get("1/d\t$\r\n");
    EXPECT_NE(listing.find("+INFO: 0two.txt\t"), std::string::npos) << listing;
    EXPECT_EQ("+-1\r\n" + read_file(dir + ".cache+") + ".\r\n", listing);
    EXPECT_NE(get("1/d\r\n").find("0two.txt\t"), std::string::npos);
    site.put("d/three.txt", "3\n");
    EXPECT_EQ(get("1/d\t$\r\n"), listing) << "answered from .cache+";
    EXPECT_EQ(get("1/d\r\n").find("0three.txt\t"), std::string::npos);

    // An HTML page is built (never copied from a cache) and writes both caches too.
    EXPECT_NE(get("h/h\r\n").find(">page.txt</A>"), std::string::npos);
    EXPECT_TRUE(file_exists(site.data() + "/h/.cache"));
    EXPECT_TRUE(file_exists(site.data() + "/h/.cache+"));
}

TEST(Caches, AFreshCacheIsSentAsItStandsAndWithCachingOffNoneIsReadOrWritten) {
    const std::string fake = "iThis line came from the cache\t\terror.host\t1\r\n";
    for (bool caching : {true, false}) {
        SCOPED_TRACE(caching ? "caching on" : "-C");
        Site site;
        site.put("d/real.txt", "r\n");
        site.put("d/.cache", fake);
        site.put("d/.cache+", "+INFO: " + fake);
        site.put("fresh/real.txt", "r\n");
        Server server;
        ASSERT_TRUE(server.start(
            site, caching ? std::vector<std::string>{} : std::vector<std::string>{"-C"}))
            << server.err();
        std::string plain = gopher_request(server.port(), "1/d\r\n");
        std::string listing = gopher_request(server.port(), "1/d\t$\r\n");
        if (caching) {
            EXPECT_EQ(plain, fake + ".\r\n");
            EXPECT_EQ(listing, "+-1\r\n+INFO: " + fake + ".\r\n");
            continue;
        }
        EXPECT_EQ(plain, item_line("0real.txt", "0/d/real.txt", server.port()) + ".\r\n");
        EXPECT_NE(listing.find("+INFO: 0real.txt\t"), std::string::npos) << listing;
        EXPECT_EQ(read_file(site.data() + "/d/.cache"), fake) << "never rewritten";
        for (const char* request : {"1/fresh\r\n", "1/fresh\t$\r\n", "h/fresh\r\n"})
            EXPECT_NE(gopher_request(server.port(), request).find("real.txt"), std::string::npos);
        EXPECT_TRUE(cache_files(site.data() + "/fresh").empty());
    }
}

// Two servers share one data tree: one rebuilds and rewrites the caches at every request
// (its caches are never fresh), the other answers every request from them. However the
// requests of the two meet, every reply of the reader and every read of a cache file finds
// a whole cache, and no temporary file is left behind.
TEST(Caches, ReadersNeverSeeACacheThatIsBeingWritten) {
    constexpr int kFiles = 1500;
    constexpr int kRounds = 24;
    Site writer_site;
    for (int i = 0; i < kFiles; i++)
        writer_site.put("big/file-" + std::to_string(i) + ".txt", "text\n");
    Site reader_site;  // its own configuration, the writer's data tree
    reader_site.configure("CacheTime: 3600\n");
    writer_site.configure("CacheTime: 0\n");
    Server writer, reader;
    ASSERT_TRUE(writer.start(writer_site)) << writer.err();
    int port = free_port();
    ASSERT_TRUE(reader.start_raw({menud_binary(), "-F", "-c", "-o", reader_site.conf(),
                                  writer_site.data(), std::to_string(port)},
                                 port))
        << reader.err();

    const std::string plain = gopher_request(writer.port(), "1/big\r\n");
    const std::string listing = gopher_request(writer.port(), "1/big\t$\r\n");
    ASSERT_EQ(plain.find(".\r\n"), plain.size() - 3);
    const std::string dir = writer_site.data() + "/big/";
    ASSERT_EQ("+-1\r\n" + read_file(dir + ".cache+") + ".\r\n", listing);

    std::atomic<int> broken{0};
    std::atomic<bool> storm{true};
    std::vector<std::thread> clients;
    for (int i = 0; i < kRounds; i++) {
        bool gplus = i % 2 == 1;
        const char* request = gplus ? "1/big\t$\r\n" : "1/big\r\n";
        clients.emplace_back([&, request] { gopher_request(writer.port(), request); });
        clients.emplace_back([&, request, gplus] {
            if (gopher_request(reader.port(), request) != (gplus ? listing : plain)) broken++;
        });
    }
    std::thread looker([&] {
        while (storm) {
            if (read_file(dir + ".cache") + ".\r\n" != plain) broken++;
            if ("+-1\r\n" + read_file(dir + ".cache+") + ".\r\n" != listing) broken++;
        }
    });
    for (std::thread& t : clients) t.join();
    storm = false;
    looker.join();
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(cache_files(dir), (std::vector<std::string>{".cache", ".cache+"}));
}

}  // namespace
}  // namespace e2e
