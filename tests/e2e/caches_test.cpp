// Menu caches of the real server: a later request answered from ".cache" or ".cache+" (shown
// by changing the directory in between), which requests write which cache, -C, and caches
// replaced whole while other servers read them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// The first line of a cache made by the server on the port (which announces "localhost").
std::string marker(int port) {
    return "#menud cache\tlocalhost\t" + std::to_string(port) + "\n";
}

// The menu a cache file of the server on the port holds ("" is no cache of that server).
std::string cached_menu(const std::string& path, int port) {
    std::string text = read_file(path);
    return text.starts_with(marker(port)) ? text.substr(marker(port).size()) : "";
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
    EXPECT_EQ(cached_menu(dir + ".cache", server.port()), menu_without_end(plain));
    EXPECT_FALSE(file_exists(dir + ".cache+"));
    site.put("d/two.txt", "2\n");
    EXPECT_EQ(get("1/d\r\n"), plain) << "answered from .cache, the new file does not show";

    // A Gopher+ request has no fresh ".cache+": it builds the menu and writes both caches.
    std::string listing = get("1/d\t$\r\n");
    EXPECT_NE(listing.find("+INFO: 0two.txt\t"), std::string::npos) << listing;
    EXPECT_EQ("+-1\r\n" + cached_menu(dir + ".cache+", server.port()) + ".\r\n", listing);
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
        site.put("fresh/real.txt", "r\n");
        Server server;
        ASSERT_TRUE(server.start(
            site, caching ? std::vector<std::string>{} : std::vector<std::string>{"-C"}))
            << server.err();
        site.put("d/.cache", marker(server.port()) + fake);
        site.put("d/.cache+", marker(server.port()) + "+INFO: " + fake);
        std::string plain = gopher_request(server.port(), "1/d\r\n");
        std::string listing = gopher_request(server.port(), "1/d\t$\r\n");
        if (caching) {
            EXPECT_EQ(plain, fake + ".\r\n");
            EXPECT_EQ(listing, "+-1\r\n+INFO: " + fake + ".\r\n");
            continue;
        }
        EXPECT_EQ(plain, item_line("0real.txt", "0/d/real.txt", server.port()) + ".\r\n");
        EXPECT_NE(listing.find("+INFO: 0real.txt\t"), std::string::npos) << listing;
        EXPECT_EQ(cached_menu(site.data() + "/d/.cache", server.port()), fake) << "never rewritten";
        for (const char* request : {"1/fresh\r\n", "1/fresh\t$\r\n", "h/fresh\r\n"})
            EXPECT_NE(gopher_request(server.port(), request).find("real.txt"), std::string::npos);
        EXPECT_TRUE(cache_files(site.data() + "/fresh").empty());
    }
}

// The caches of a directory go stale again and again (a thread keeps setting their date back)
// while clients ask for its menu in both forms: requests that find them stale rebuild and
// replace them, the others copy them. However the requests meet, every reply and every read
// of a cache file finds a whole cache, and no temporary file is left behind.
TEST(Caches, ReadersNeverSeeACacheThatIsBeingWritten) {
    constexpr int kFiles = 1500;
    constexpr int kRounds = 24;
    Site site;
    for (int i = 0; i < kFiles; i++) site.put("big/file-" + std::to_string(i) + ".txt", "text\n");
    site.configure("CacheTime: 3600\n");
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();

    const std::string plain = gopher_request(server.port(), "1/big\r\n");
    const std::string listing = gopher_request(server.port(), "1/big\t$\r\n");
    ASSERT_EQ(plain.find(".\r\n"), plain.size() - 3);
    const std::string dir = site.data() + "/big/";
    const std::string plain_file = marker(server.port()) + menu_without_end(plain);
    const std::string plus_file = marker(server.port()) + listing.substr(5, listing.size() - 8);
    ASSERT_EQ(read_file(dir + ".cache+"), plus_file);

    std::atomic<int> broken{0};
    std::atomic<bool> storm{true};
    std::vector<std::thread> clients;
    for (int i = 0; i < kRounds; i++) {
        bool gplus = i % 2 == 1;
        const char* request = gplus ? "1/big\t$\r\n" : "1/big\r\n";
        clients.emplace_back([&, request, gplus] {
            if (gopher_request(server.port(), request) != (gplus ? listing : plain)) broken++;
        });
    }
    std::thread ager([&] {
        struct timespec old[2] = {{1, 0}, {1, 0}};  // long stale
        while (storm) {
            utimensat(AT_FDCWD, (dir + ".cache").c_str(), old, 0);
            utimensat(AT_FDCWD, (dir + ".cache+").c_str(), old, 0);
            sleep_ms(1);
        }
    });
    std::thread looker([&] {
        while (storm) {
            if (read_file(dir + ".cache") != plain_file) broken++;
            if (read_file(dir + ".cache+") != plus_file) broken++;
        }
    });
    for (std::thread& t : clients) t.join();
    storm = false;
    ager.join();
    looker.join();
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(cache_files(dir), (std::vector<std::string>{".cache", ".cache+"}));
}

// Menus name the host and port of the server that serves them. A cache made by a server on
// another port (two servers on one tree, or a restart on another port) is never sent; a
// restart on the same port keeps using it.
TEST(Caches, ACacheServesOnlyTheHostAndPortItWasMadeFor) {
    Site site;
    site.put("d/one.txt", "1\n");
    site.configure("CacheTime: 3600\n");
    auto menu_of = [&](const Server& server, const std::string& request) {
        return gopher_request(server.port(), request);
    };
    Server first;
    ASSERT_TRUE(first.start(site)) << first.err();
    int port = first.port();
    std::string plain = menu_of(first, "1/d\r\n");
    menu_of(first, "1/d\t$\r\n");
    ASSERT_NE(plain.find("\tlocalhost\t" + std::to_string(port) + "\t"), std::string::npos);
    site.put("d/two.txt", "2\n");  // shows only in a menu built afresh

    // A second server on the same tree, at the same time.
    Server second;
    ASSERT_TRUE(second.start(site)) << second.err();
    std::string here = "\tlocalhost\t" + std::to_string(second.port()) + "\t";
    for (const char* request : {"1/d\r\n", "1/d\t$\r\n", "1/d\r\n"}) {
        std::string got = menu_of(second, request);
        EXPECT_EQ(got.find("\t" + std::to_string(port) + "\t"), std::string::npos) << got;
        EXPECT_NE(got.find("two.txt" + here), std::string::npos) << got;
    }
    EXPECT_EQ(read_file(site.data() + "/d/.cache").rfind(marker(second.port()), 0), 0u);

    // The first server, restarted on its port, rebuilds the menus the second one cached; once
    // it cached them itself, a restart on the same port answers from its caches.
    second.stop();
    first.stop();
    Server again;
    std::vector<std::string> same_port = {
        menud_binary(), "-F", "-c", "-o", site.conf(), site.data(), std::to_string(port)};
    ASSERT_TRUE(again.start_raw(same_port, port)) << again.err();
    std::string rebuilt = gopher_request(port, "1/d\r\n");
    EXPECT_NE(rebuilt.find("two.txt\tlocalhost\t" + std::to_string(port) + "\t"), std::string::npos)
        << rebuilt;
    gopher_request(port, "1/d\t$\r\n");
    site.put("d/three.txt", "3\n");
    again.stop();
    ASSERT_TRUE(again.start_raw(same_port, port)) << again.err();
    EXPECT_EQ(gopher_request(port, "1/d\r\n"), rebuilt) << "answered from the cache";
    EXPECT_EQ(gopher_request(port, "1/d\t$\r\n").find("three.txt"), std::string::npos);
}

}  // namespace
}  // namespace e2e
