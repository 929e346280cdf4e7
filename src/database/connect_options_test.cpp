/*
 * Checks which host texts count as loopback and how that sets the default encryption mode. Both
 * tests are tables or loops over plain values and open no connection.
 */
#include "database/connect_options.h"

#include <gtest/gtest.h>

namespace tomekit::database {
namespace {

TEST(ConnectOptionsTest, LoopbackHosts) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true},
      {"LocalHost", true},
      {"localhost.", true},
      {"127.0.0.1", true},
      {"127.255.3.4", true},
      {"::1", true},
      {"0:0:0:0:0:0:0:1", true},
      {"::ffff:127.0.0.1", true},
      {"128.0.0.1", false},
      {"10.0.0.1", false},
      {"::2", false},
      {"::ffff:10.0.0.1", false},
      {"db.example.org", false},
      {"localhost.example.org", false},
      {"127.0.0.1.nip.io", false},
      {"", false},
  };
  // The table pairs near misses with the real forms: 127.0.0.1.nip.io starts like a loopback
  // address but does not parse as one, so it is false.
  for (const auto& c : cases) {
    EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
  }
}

TEST(ConnectOptionsTest, TheDefaultModeFollowsTheHostAndAChosenModeHolds) {
  EXPECT_EQ(EffectiveTls({}, "127.0.0.1"), Tls::Off);
  EXPECT_EQ(EffectiveTls({}, "localhost"), Tls::Off);
  EXPECT_EQ(EffectiveTls({}, "db.example.org"), Tls::Prefer);
  // The loopback host is tried with each mode because its default, Off, must not override a chosen
  // one.
  for (const Tls chosen : {Tls::Off, Tls::Prefer, Tls::Require, Tls::Verify}) {
    ConnectOptions o;
    o.tls = chosen;
    EXPECT_EQ(EffectiveTls(o, "::1"), chosen);
    EXPECT_EQ(EffectiveTls(o, "db.example.org"), chosen);
  }
}

}  // namespace
}  // namespace tomekit::database
