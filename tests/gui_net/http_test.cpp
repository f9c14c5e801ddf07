// The HTTP client and the statistics sender against the update stand-in server
// (outside/update_server) on 127.0.0.1: redirects, cookies, the read time-out, server and
// proxy basic authentication, ranges, stopping a request, and the statistics requests. No
// other address is ever contacted.
#include "net/http_client.h"
#include "net/statistics_sender.h"
#include "stand_in_server.h"

#include <QCoreApplication>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace oxa::gui {
namespace {

using namespace std::chrono_literals;
using oxa::test::ScratchFolder;

HttpSettings Quick() {
    HttpSettings settings;
    settings.readTimeout = 20s; // a limit only a hang reaches
    return settings;
}

// Fifteen redirects are still followed and the sixteenth ends the request with ok false, which
// keeps a redirect loop from running on.
TEST(HttpClient, RedirectsUpToFifteen) {
    StandInServer server;
    auto client = MakeHttpClient(Quick());
    const HttpReply fifteen = client->Get(server.Url("/redirect/15"));
    EXPECT_TRUE(fifteen.ok) << fifteen.error;
    EXPECT_EQ(fifteen.body, "arrived");
    const HttpReply sixteen = client->Get(server.Url("/redirect/16"));
    EXPECT_FALSE(sixteen.ok);
    EXPECT_NE(sixteen.body, "arrived");
}

// All three requests must use one client, because it holds the cookie between them. The first
// check shows that a new client starts without one.
TEST(HttpClient, CookiesComeBack) {
    StandInServer server;
    auto client = MakeHttpClient(Quick());
    EXPECT_EQ(client->Get(server.Url("/cookie/check")).body, "NO");
    EXPECT_TRUE(client->Get(server.Url("/cookie/set")).ok);
    EXPECT_EQ(client->Get(server.Url("/cookie/check")).body, "OK");
}

// The server delays its answer far beyond the 300 ms set here, so the client has to give up by
// itself and return an empty body.
TEST(HttpClient, ReadTimeOutEndsASilentRequest) {
    StandInServer server({"--slow", "30"});
    HttpSettings settings = Quick();
    settings.readTimeout = 300ms;
    auto client = MakeHttpClient(settings);
    const HttpReply reply = client->Get(server.Url("/slow"));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, "");
}

TEST(HttpClient, ServerBasicAuthenticationWithBoundedRetries) {
    StandInServer server;
    HttpSettings settings = Quick();
    settings.user = "updater";
    settings.password = "secret";
    // A new client is made for each request, so neither old settings nor an earlier login can
    // influence the next result.
    EXPECT_EQ(MakeHttpClient(settings)->Get(server.Url("/auth/redirect/0")).body, "arrived");
    settings.password = "wrong";
    const HttpReply refused = MakeHttpClient(settings)->Get(server.Url("/auth/redirect/0"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, 401);
    // Without a user name the request ends with the same 401 status as a wrong password.
    settings.user.clear();
    EXPECT_EQ(MakeHttpClient(settings)->Get(server.Url("/auth/redirect/0")).status, 401);
}

// One server plays both proxy and target, so a reply alone would not prove that the proxy settings
// were used. The log check for "proxy=Basic " does that.
TEST(HttpClient, ProxyWithBasicAuthentication) {
    StandInServer proxy({"--proxy-user", "proxyuser:proxypass"});
    HttpSettings settings = Quick();
    settings.proxy.useProxy = true;
    settings.proxy.proxyServer = "127.0.0.1";
    settings.proxy.proxyPort = static_cast<std::uint16_t>(proxy.port());
    settings.proxy.proxyAutentification = true;
    settings.proxy.proxyLogin = "proxyuser";
    settings.proxy.proxyPassword = "proxypass";
    // The stand-in answers as the proxy itself; the request goes out as a proxy request.
    const HttpReply reply = MakeHttpClient(settings)->Get(proxy.Url("/redirect/0"));
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.body, "arrived");
    EXPECT_NE(proxy.Log().find("proxy=Basic "), std::string::npos) << proxy.Log();

    settings.proxy.proxyPassword = "wrong";
    const HttpReply refused = MakeHttpClient(settings)->Get(proxy.Url("/redirect/0"));
    EXPECT_FALSE(refused.ok);
    // Switching the login off must fail as well, even though a name and password are still filled
    // in.
    settings.proxy.proxyAutentification = false;
    EXPECT_FALSE(MakeHttpClient(settings)->Get(proxy.Url("/redirect/0")).ok);
}

TEST(HttpClient, RangesAndServersThatIgnoreThem) {
    StandInServer server;
    // The letters repeat every 26 bytes, so position 100 holds 'w' and not 'a' (100 % 26 is 22). A
    // slice taken from the wrong place therefore does not match.
    std::string content;
    for (int i = 0; i < 1000; ++i)
        content += static_cast<char>('a' + i % 26);
    server.root().File("files/data.bin", content);
    server.root().File("files/plain.bin", content);
    // Names the file for which the server ignores a range and sends everything.
    server.root().File("no-range.txt", "plain.bin\n");
    auto client = MakeHttpClient(Quick());
    std::uint64_t lastProgress = 0;
    // Both ends of the range are included, so 100 to 199 is 100 bytes.
    const HttpReply slice =
        client->Get(server.Url("/upd/data.bin"), HttpRange{100, 199},
                    [&](std::uint64_t received, std::uint64_t) { lastProgress = received; });
    EXPECT_TRUE(slice.ok);
    EXPECT_EQ(slice.status, 206);
    EXPECT_EQ(slice.rangeStart, 100u);
    EXPECT_EQ(slice.body, content.substr(100, 100));
    // Progress counts the bytes received for this reply, not the position in the file, so it ends
    // at 100.
    EXPECT_EQ(lastProgress, 100u);
    EXPECT_NE(server.Log().find("range=bytes=100-199"), std::string::npos);

    const HttpReply whole = client->Get(server.Url("/upd/plain.bin"), HttpRange{100, 199});
    EXPECT_EQ(whole.status, 200);
    // An empty rangeStart tells the caller that the body begins at byte 0 although a range was
    // asked for. Appending such a body to a partial file would corrupt it.
    EXPECT_FALSE(whole.rangeStart.has_value());
    EXPECT_EQ(whole.body, content);
    EXPECT_EQ(client->Get(server.Url("/upd/missing.bin")).status, 404);
}

// Abort lasts for the life of the client: the running request ends, and a later request on the
// same client fails too.
TEST(HttpClient, AbortFromAnotherThreadEndsTheRequestAndLaterOnes) {
    StandInServer server({"--slow", "60"});
    auto client = MakeHttpClient(Quick());
    std::thread stopper([&] {
        // Waits until the server has logged the request, so that Abort meets a request in progress
        // and not one that has yet to start.
        oxa::test::WaitFor([&] { return server.Log().find("/slow") != std::string::npos; });
        client->Abort();
    });
    const HttpReply reply = client->Get(server.Url("/slow"));
    // The thread uses client and server by reference, so it must finish before they go out of
    // scope.
    stopper.join();
    EXPECT_FALSE(reply.ok);
    EXPECT_FALSE(client->Get(server.Url("/redirect/0")).ok);
}

// Each entry is sent as its own request, and sending stops at the first reply that is not
// accepted. The return value counts accepted entries, so a caller can tell how far the list got.
TEST(StatisticsSender, OneRequestPerNameEncodedAndStoppingAtTheFirstRefusal) {
    struct Case {
        std::string replies; // the server's bodies in order ("<empty>" for none)
        std::size_t accepted;
        std::size_t requests;
    };
    const std::vector<VirStat> entries = {
        {"EICAR-Test-File", 3}, {"Trojan.A&count=999#x", 1}, {"Win32/Name ü", 2}};
    // With no scripted replies all three entries are accepted. In the second case the first is
    // accepted and the empty reply to the second ends the run, giving 1 accepted and 2 requests.
    // "OK later" counts as a refusal, so starting with OK is not enough.
    for (const Case& c : {Case{"", 3, 3}, Case{"OK\n<empty>\n", 1, 2}, Case{"ERR\n", 0, 1},
                          Case{"OK\nOK later\n", 1, 2}}) {
        StandInServer server;
        server.root().File("stat-replies.txt", c.replies);
        auto client = MakeHttpClient(Quick());
        EXPECT_EQ(SendVirStat(*client, server.Url(""), entries, 32, 228), c.accepted) << c.replies;
        const std::string log = ReadText(server.root() / "statistics.log");
        // The server logs one line per request, so counting line ends gives the number of
        // requests.
        EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')), c.requests);
        if (c.accepted == 3) {
            EXPECT_NE(log.find("vir=EICAR-Test-File&os=32&country=228&count=3\n"),
                      std::string::npos)
                << log;
            // Unencoded, the "&count=999" inside this name would read as a parameter of its own,
            // and "#" would cut off the rest of the address.
            EXPECT_NE(log.find("vir=Trojan.A%26count%3D999%23x&os=32&country=228&count=1\n"),
                      std::string::npos)
                << log;
            // The blank becomes %20, and "ü" becomes two codes because its UTF-8 form has two
            // bytes.
            EXPECT_NE(log.find("vir=Win32%2FName%20%C3%BC&os=32"), std::string::npos) << log;
        }
    }
}

TEST(StatisticsSender, NothingToSendAndNoServer) {
    StandInServer server;
    auto client = MakeHttpClient(Quick());
    EXPECT_EQ(SendVirStat(*client, server.Url(""), {}, 0, 0), 0u);
    // The log file appears only with a request, so its absence shows that an empty list sends
    // nothing.
    EXPECT_FALSE(std::filesystem::exists(server.root() / "statistics.log"));
    // A port nobody listens on (the server's own, once it has ended).
    std::string closed;
    {
        // The server ends with this block while its address stays in closed, which leaves a port
        // that was valid a moment ago. The failed connection must count as 0 accepted.
        StandInServer gone;
        closed = gone.Url("");
    }
    EXPECT_EQ(SendVirStat(*client, closed, std::vector<VirStat>{{"A", 1}}, 0, 0), 0u);
}

} // namespace
} // namespace oxa::gui

int main(int argc, char** argv) {
    // Qt needs its application object before event loops and network classes are used, so it is
    // created first and lives until all tests have run.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
