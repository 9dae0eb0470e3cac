// The engine behind the xboard adapter: a real session must pass, and the
// session check must catch an engine that sends an illegal move or moves late
// (shown with small stand-in engines written as shell scripts).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "xboard_session.h"

namespace {

// A stand-in UCI engine that answers every "go" after `delay` with `reply`
// (a move that may be legal, or "" for the first move of the given list).
std::string stand_in(const std::string& name, const std::string& goAction) {
  const std::string path = ::testing::TempDir() + "veltrane_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path) << "#!/bin/sh\n"
                         "while read -r line; do\n"
                         "  case \"$line\" in\n"
                         "    uci) echo 'id name StandIn'; echo uciok;;\n"
                         "    isready) echo readyok;;\n"
                         "    go*) " << goAction << ";;\n"
                         "    quit) exit 0;;\n"
                         "  esac\n"
                         "done\n";
  chmod(path.c_str(), 0755);
  return path;
}

class Polyglot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (adapter_path().empty()) GTEST_SKIP() << "polyglot is not installed (Debian package polyglot)";
  }
};

TEST_F(Polyglot, EnginePlaysLegalMovesInTime) {
  const SessionResult r = play_session(VELTRANE_BINARY, 8, 20000);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.engineMoves, 16);
}

TEST_F(Polyglot, CatchesAnIllegalMove) {
  // e2e4 is legal as white's first move only; the engine plays it as black too.
  const SessionResult r = play_session(stand_in("illegal", "echo 'bestmove e2e4'"), 3, 20000);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("e2e4"), std::string::npos) << r.error;
}

TEST_F(Polyglot, CatchesALateMove) {
  const SessionResult r = play_session(stand_in("late", "sleep 2; echo 'bestmove e2e4'"), 1, 1000);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("after"), std::string::npos) << r.error;
}

}  // namespace
