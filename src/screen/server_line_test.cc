/*
 * Checks the server line's full text against a table of cases: singular and plural client counts,
 * with and without a holder, and under three access values.
 */
#include "screen/server_line.h"

#include <gtest/gtest.h>

namespace pelta {
namespace {

TEST(ServerLine, NamesTheAddressTheClientsTheHolderAndWhatClientsMayDo) {
  struct Case {
    int clients;
    const char* holder;
    ClientAccess access;
    // The blank after \xfa in these texts also ends the hex escape, which would otherwise take in
    // a digit or the C of CLIENTS.
    const char* line;
  } cases[] = {
      {0, "", ClientAccess::kAll, "rigctld 127.0.0.1:4532 \xfa 0 clients"},
      {1, "", ClientAccess::kAll, "rigctld 127.0.0.1:4532 \xfa 1 client"},
      {2, "127.0.0.1:50412", ClientAccess::kAll,
       "rigctld 127.0.0.1:4532 \xfa 2 clients \xfa TX by 127.0.0.1:50412"},
      {1, "", ClientAccess::kTune, "rigctld 127.0.0.1:4532 \xfa 1 client \xfa CLIENTS=TUNE"},
      {3, "", ClientAccess::kRead, "rigctld 127.0.0.1:4532 \xfa 3 clients \xfa CLIENTS=READ"},
      {1, "[::1]:4000", ClientAccess::kTune,
       "rigctld 127.0.0.1:4532 \xfa 1 client \xfa TX by [::1]:4000 \xfa CLIENTS=TUNE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serverLine("127.0.0.1:4532", c.clients, c.holder, c.access), c.line);
  }
}

}  // namespace
}  // namespace pelta
