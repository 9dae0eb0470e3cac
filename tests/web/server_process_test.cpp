// The runner the web tests start "serve" with, on stand-in programs: the address read
// from the first line, standard error kept in a file, the exit status at the stop, and a
// program that never prints its address holds the test up no longer than the watchdog.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "database/program.h"
#include "server_process.h"

namespace {

TEST(ServerRunner, ReadsTheAddressKeepsTheErrorsAndStops) {
  const struct {
    const char* script;  // the stand-in's shell commands
    int port;
    const char* firstLine;
    const char* errors;
    int status;  // at stop(SIGTERM)
  } cases[] = {
      // (What it writes to standard error comes before the address, so that it is there
      // however soon the stop follows.)
      {"echo started >&2; echo 'Serving x at http://127.0.0.1:4321/'; exec sleep 1000", 4321,
       "Serving x at http://127.0.0.1:4321/\n", "started\n", -1},
      // Refused at the start: no address, the reason in the errors, its own exit status.
      {"echo 'no database' >&2; exit 3", 0, "", "no database\n", 3},
      // Silent: the watchdog gives up on the address; the program is stopped all the same.
      {"exec sleep 1000", 0, "", "", -1},
  };
  for (const auto& c : cases) {
    const dbtest::Folder f;
    const std::string standIn = f.path + "/serve-stand-in";
    f.put("serve-stand-in", std::string("#!/bin/sh\n") + c.script + "\n");
    ASSERT_EQ(chmod(standIn.c_str(), 0755), 0);
    ServerProcess s({}, standIn, 2);
    EXPECT_EQ(s.port(), c.port) << c.script;
    EXPECT_EQ(s.first_line(), c.firstLine) << c.script;
    EXPECT_EQ(s.stop(SIGTERM), c.status) << c.script;
    EXPECT_EQ(s.process_id(), 0) << c.script;
    EXPECT_EQ(s.error_output(), c.errors) << c.script;
  }
}

}  // namespace
