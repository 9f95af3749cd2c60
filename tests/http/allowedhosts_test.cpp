#include "http/allowedhosts.h"

#include <gtest/gtest.h>

#include <string>

using Http::AllowedHosts;

namespace {

AllowedHosts servedAt4567()
{
    AllowedHosts hosts;
    hosts.setPort(4567);
    return hosts;
}

} // namespace

TEST(AllowedHosts, LoopbackIsOneOfThemWithOrWithoutThePort)
{
    const AllowedHosts hosts = servedAt4567();
    for (const std::string host : {"127.0.0.1", "localhost", "[::1]", "LOCALHOST", "LocalHost.", "127.0.0.1.",
                                   "[0:0:0:0:0:0:0:1]", "[0000::0001]"}) {
        EXPECT_TRUE(hosts.isHost(host)) << host;
        EXPECT_TRUE(hosts.isHost(host + ":4567")) << host;
        EXPECT_TRUE(hosts.isHost(host + ":04567")) << host;
        for (const char* port : {":4568", ":80", ":", ":x", ":4567x", ":-1", ":+4567", ": 4567", ":4567 ", ":4567:4567",
                                 ":70103", ":99999999999", ":4567@evil", ":4567/", "/", "@evil", ".evil", "..", " "})
            EXPECT_FALSE(hosts.isHost(host + port)) << host << port;
    }
}

TEST(AllowedHosts, OtherNamesAreForeign)
{
    using namespace std::string_literals;
    const AllowedHosts hosts = servedAt4567();
    for (const std::string& host : {""s,
                                    ":4567"s,
                                    "."s,
                                    "rebound.example"s,
                                    "rebound.example:4567"s,
                                    "localhost.example"s,
                                    "xlocalhost"s,
                                    "127.0.0.1.example"s,
                                    "127.0.0.2"s,
                                    "127.1"s,
                                    "127.0.1"s,
                                    "2130706433"s,
                                    "0x7f000001"s,
                                    "0177.0.0.1"s,
                                    "0.0.0.0"s,
                                    "::1"s,
                                    "::1:4567"s,
                                    "["s,
                                    "[]"s,
                                    "[::1"s,
                                    "[::1]x"s,
                                    "[::1].:4567"s,
                                    "[::2]"s,
                                    "[::]"s,
                                    "[::ffff:127.0.0.1]"s,
                                    "[::1%lo]"s,
                                    "[127.0.0.1]"s,
                                    "evil@127.0.0.1"s,
                                    "evil@127.0.0.1:4567"s,
                                    "127.0.0.1,evil"s,
                                    "127.0.0.1 evil"s,
                                    "localhost\0"s,
                                    "[::1\0]"s,
                                    "localhost\0.evil"s,
                                    "http://localhost"s,
                                    "//localhost"s,
                                    "l\xc3\xb6"s,
                                    "lo%63alhost"s,
                                    " localhost"s})
        EXPECT_FALSE(hosts.isHost(host)) << host;
}

TEST(AllowedHosts, NamesThatAreAddedBelongToThem)
{
    AllowedHosts hosts = servedAt4567();
    ASSERT_TRUE(hosts.add("Tables.Example."));
    ASSERT_TRUE(hosts.add("localhost:9000"));
    ASSERT_TRUE(hosts.add("[FE80::1]"));
    for (const char* host : {"tables.example", "TABLES.example.", "tables.example:4567", "localhost:9000", "localhost",
                             "[fe80::1]", "[fe80:0::1]:4567"})
        EXPECT_TRUE(hosts.isHost(host)) << host;
    for (const char* host : {"tables.example:9000", "example", "x.tables.example", "127.0.0.1:9000", "[fe80::2]"})
        EXPECT_FALSE(hosts.isHost(host)) << host;
}

TEST(AllowedHosts, WhatIsNoNameIsNotAdded)
{
    AllowedHosts hosts;
    for (const char* host :
         {"", ".", ":80", "a:", "a:b", "a:65536", "http://a", "a/b", "a b", "*", "[::1", "[a]", "a,b"})
        EXPECT_FALSE(hosts.add(host)) << host;
}

TEST(AllowedHosts, OriginNamesSuchAHost)
{
    AllowedHosts hosts = servedAt4567();
    ASSERT_TRUE(hosts.add("tables.example"));
    for (const char* origin : {"http://localhost:4567", "http://127.0.0.1:4567", "https://[::1]:4567",
                               "http://tables.example:4567", "https://tables.example"})
        EXPECT_TRUE(hosts.isOrigin(origin)) << origin;
    for (const char* origin :
         {"", "null", "NULL", "localhost", "http://", "http://rebound.example", "http://rebound.example:4567",
          "http://localhost:3000", "http://localhost:4567/", "file://localhost:4567", "ftp://localhost:4567",
          "http:localhost:4567", "chrome-extension://localhost:4567", "http://localhost:4567 http://rebound.example",
          "http://localhost:4567@rebound.example"})
        EXPECT_FALSE(hosts.isOrigin(origin)) << origin;
}

TEST(AllowedHosts, OriginOfTheLoopbackWithoutAPortIsAtThePortOfItsScheme)
{
    AllowedHosts hosts;
    for (const char* name : {"localhost", "LocalHost.", "127.0.0.1", "[::1]", "[0:0:0:0:0:0:0:1]"}) {
        const std::string http = std::string("http://") + name;
        const std::string https = std::string("https://") + name;
        hosts.setPort(4567);
        EXPECT_FALSE(hosts.isOrigin(http)) << http;
        EXPECT_FALSE(hosts.isOrigin(https)) << https;
        hosts.setPort(80);
        EXPECT_TRUE(hosts.isOrigin(http)) << http;
        EXPECT_FALSE(hosts.isOrigin(https)) << https;
        hosts.setPort(443);
        EXPECT_FALSE(hosts.isOrigin(http)) << http;
        EXPECT_TRUE(hosts.isOrigin(https)) << https;
    }
    hosts.setPort(4567);
    ASSERT_TRUE(hosts.add("localhost:80"));
    EXPECT_TRUE(hosts.isOrigin("http://localhost"));
    EXPECT_FALSE(hosts.isOrigin("https://localhost"));
}
