// The command loop as users meet it: exact replies on standard output,
// perft and benchmark lines on standard error, one-shot mode, exit codes.
#include <regex>

#include "engine_run.h"

namespace {

// What "d" prints for the start position, byte for byte, from the empty line before the board to
// the space after "Checkers:". Tests also compare it after a refused benchmark, where it shows
// that the loop went on and still held the start position.
const char* const StartDiagram =
    "\n +---+---+---+---+---+---+---+---+\n"
    " | r | n | b | q | k | b | n | r |\n"
    " +---+---+---+---+---+---+---+---+\n"
    " | p | p | p | p | p | p | p | p |\n"
    " +---+---+---+---+---+---+---+---+\n"
    " |   |   |   |   |   |   |   |   |\n"
    " +---+---+---+---+---+---+---+---+\n"
    " |   |   |   |   |   |   |   |   |\n"
    " +---+---+---+---+---+---+---+---+\n"
    " |   |   |   |   |   |   |   |   |\n"
    " +---+---+---+---+---+---+---+---+\n"
    " |   |   |   |   |   |   |   |   |\n"
    " +---+---+---+---+---+---+---+---+\n"
    " | P | P | P | P | P | P | P | P |\n"
    " +---+---+---+---+---+---+---+---+\n"
    " | R | N | B | Q | K | B | N | R |\n"
    " +---+---+---+---+---+---+---+---+\n"
    "\nFen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"
    "Key: B4D30CD15A43432D\n"
    "Checkers: \n";

// The 20 first moves in the order the engine prints them: single pawn steps, double steps, then
// knight moves. The tests compare whole outputs, so a change in move order breaks them even when
// the counts stay right. DebugLogCopiesTrafficWithDirectionMarks spells out the same order in a
// list of its own, which must change with this one.
const char* const StartPerft1 =
    "a2a3: 1\nb2b3: 1\nc2c3: 1\nd2d3: 1\ne2e3: 1\nf2f3: 1\ng2g3: 1\nh2h3: 1\n"
    "a2a4: 1\nb2b4: 1\nc2c4: 1\nd2d4: 1\ne2e4: 1\nf2f4: 1\ng2g4: 1\nh2h4: 1\n"
    "b1a3: 1\nb1c3: 1\ng1f3: 1\ng1h3: 1\n";

// The standard-error text of a benchmark over n positions with this node total.
std::regex summary(int n, std::uint64_t nodes, int times = 1) {
  std::string re;
  // One header per position, so summary(2, 75) wants "1/2" and then "2/2", while n = 0 leaves only
  // the totals.
  for (int i = 1; i <= n; ++i) re += "\nPosition: " + std::to_string(i) + "/" + std::to_string(n) + "\n";
  // The time must start with a digit from 1 to 9, so a run reported as 0 ms does not match. The
  // speed may be 0, as it is when no nodes were searched.
  re += "\n===========================\nTotal time \\(ms\\) : [1-9][0-9]*\n"
        "Nodes searched  : " + std::to_string(nodes) + "\nNodes/second    : [0-9]+\n";
  std::string all;
  for (int i = 0; i < times; ++i) all += re;
  // Callers pass this to regex_match, which must consume the whole text, so any stray line on
  // standard error fails the test.
  return std::regex(all);
}

TEST(Console, UciReplyByteForByte) {
  const BinaryRun r = run_engine("uci\n");
  // The six digits are the one part of the reply that may vary. match_continuous pins the match to
  // the first byte, and everything after m.length() is then compared exactly.
  const std::regex idLine("id name Veltrane [0-9]{6} 64\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, idLine, std::regex_constants::match_continuous)) << r.out;
  // Each option brings its line break in front, which gives the empty line after the author and
  // none before "uciok". The empty log file default leaves a space at the end of its line. Guide
  // tests read this same listing, and OptionTableMatchesTheProgram counts 17 options in it, so an
  // added option has to be entered there too.
  EXPECT_EQ(r.out.substr(m.length()),
            "id author the Veltrane developers\n"
            "\noption name Debug Log File type string default "
            "\noption name Contempt type spin default 0 min -100 max 100"
            "\noption name Threads type spin default 1 min 1 max 128"
            "\noption name Hash type spin default 16 min 1 max 1048576"
            "\noption name Clear Hash type button"
            "\noption name Ponder type check default false"
            "\noption name MultiPV type spin default 1 min 1 max 500"
            "\noption name Skill Level type spin default 20 min 0 max 20"
            "\noption name Move Overhead type spin default 30 min 0 max 5000"
            "\noption name Minimum Thinking Time type spin default 20 min 0 max 5000"
            "\noption name Slow Mover type spin default 89 min 10 max 1000"
            "\noption name nodestime type spin default 0 min 0 max 10000"
            "\noption name UCI_Chess960 type check default false"
            "\noption name SyzygyPath type string default <empty>"
            "\noption name SyzygyProbeDepth type spin default 1 min 1 max 100"
            "\noption name Syzygy50MoveRule type check default true"
            "\noption name SyzygyProbeLimit type spin default 6 min 0 max 6"
            "\nuciok\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Console, NothingAtStartAndUnknownCommandsEchoTheLine) {
  EXPECT_EQ(run_engine("").out, "");
  // The echo keeps inner and lone spaces as typed, and "UCI" is unknown because command words are
  // case-sensitive. The "d" after "quit" must print nothing.
  const BinaryRun r = run_engine("\n   \nfoo bar  baz\nUCI\nquit\nd\n");
  EXPECT_EQ(r.out, "Unknown command: \nUnknown command:    \nUnknown command: foo bar  baz\n"
                   "Unknown command: UCI\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Console, SetoptionNamesIgnoreCaseAndUnknownNamesAreReported) {
  // Castling tells the two modes apart: e1g1 is the king's own step in standard notation, e1h1 is
  // the king taking its rook in Chess960 notation.
  const std::string castling =
      "position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1\nperft 1\n";
  // Only the name ignores case. The value "TRUE" does not switch the option on, so castling still
  // reads e1g1.
  const BinaryRun plain = run_engine("setoption name UCI_Chess960 value TRUE\n" + castling);
  EXPECT_NE(plain.out.find("\ne1g1: 1\n"), std::string::npos);
  const BinaryRun c960 = run_engine("setoption name uci_CHESS960 value true\n" + castling);
  EXPECT_NE(c960.out.find("\ne1h1: 1\n"), std::string::npos) << c960.out;

  // The name runs up to the word "value" and loses the extra space. With no name at all the report
  // ends in an empty one, and a known option without a value prints nothing.
  const BinaryRun r = run_engine("setoption name No Such  value 3 4\nsetoption\nsetoption name Hash\n");
  EXPECT_EQ(r.out, "No such option: No Such\nNo such option: \n");
}

TEST(Console, PoolAndTableOptionsApplyWhileIdle) {
  // 129 threads is one above the maximum that "uci" reports. No message is expected for it, and
  // the second "isready" must still be answered.
  const BinaryRun r = run_engine(
      "isready\nucinewgame\nsetoption name Threads value 3\nsetoption name clear hash\n"
      "setoption name Hash value 2\nsetoption name Threads value 129\nisready\n"
      "setoption name SyzygyPath value /nonexistent\nperft 1\nquit\n");
  EXPECT_EQ(r.out, "readyok\nreadyok\ninfo string Found 0 tablebases\n" + std::string(StartPerft1));
  EXPECT_EQ(r.status, 0);
}

TEST(Console, DiagramOfTheCurrentPosition) {
  EXPECT_EQ(run_engine("d\n").out, StartDiagram);
  // The first flip turns White's e2e4 into Black's e7e5 with White to move, and the second
  // restores the original. The last FEN has no black king, so it is refused and the final "d" must
  // still show the position after e2e4.
  const BinaryRun r = run_engine(
      "position startpos moves e2e4\nflip\nd\nflip\nposition fen 8/8/8/8/8/8/8/K7 w - - 0 1\nd\n");
  const std::string flipped = "\nFen: rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n";
  const std::string kept = "info string Invalid position: black must have exactly one king\n";
  const std::string afterE4 = "\nFen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\n";
  // The refusal splits the output: the flipped diagram has to come before it and the restored one
  // after it, so a right diagram in the wrong place fails.
  const std::size_t refusal = r.out.find(kept);
  ASSERT_NE(refusal, std::string::npos) << r.out;
  EXPECT_NE(r.out.substr(0, refusal).find(flipped), std::string::npos) << r.out;
  EXPECT_NE(r.out.substr(refusal).find(afterE4), std::string::npos) << r.out;
}

TEST(Console, PerftLinesOnStandardOutputAndSummaryOnStandardError) {
  // A missing depth and one too large for an int both run as depth 1, hence three equal lists.
  const BinaryRun r = run_engine("perft 1\nperft\nperft 99999999999\n");
  EXPECT_EQ(r.out, std::string(StartPerft1) + StartPerft1 + StartPerft1);
  // Three summaries; their times, and so their lengths, may differ.
  EXPECT_TRUE(std::regex_match(r.err, summary(1, 20, 3))) << r.err;

  // Black has no legal move here: the queen on f7 covers g7, g8 and h7, though the king on h8 is
  // not attacked. No move lines appear, but the summary still comes, with 0 nodes.
  const BinaryRun mate = run_engine("position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\nperft 3\n");
  EXPECT_EQ(mate.out, "");
  EXPECT_TRUE(std::regex_match(mate.err, summary(1, 0))) << mate.err;
}

TEST(Console, OneShotCommandRunsOnceWithoutReadingInput) {
  // The "d" waiting on standard input must stay unread, so no FEN may show up. 8902 is the sum
  // over all 20 first moves, of which 380 and 420 are the first two.
  const BinaryRun r = run_engine("d\n", "perft 3");
  EXPECT_EQ(r.out.rfind("a2a3: 380\nb2b3: 420\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("Fen:"), std::string::npos);
  EXPECT_TRUE(std::regex_match(r.err, summary(1, 8902))) << r.err;
  EXPECT_EQ(r.status, 0);

  // One-shot mode puts a space after each argument when it builds the line, so the echo ends in
  // one. The unknown command also fails the run, while in the loop the exit status stays 0.
  const BinaryRun unknown = run_engine("", "no such command");
  EXPECT_EQ(unknown.out, "Unknown command: no such command \n");
  EXPECT_EQ(unknown.status, 1);
}

TEST(Console, HelpAndVersionAnswerOnStandardOutput) {
  const BinaryRun version = run_engine("", "--version");
  EXPECT_TRUE(std::regex_match(version.out, std::regex("id name Veltrane [0-9]{6} 64\n"))) << version.out;
  EXPECT_EQ(version.status, 0);
  const BinaryRun help = run_engine("", "--help");
  EXPECT_EQ(help.out.rfind("Usage: veltrane [COMMAND [ARGUMENTS]]\n", 0), 0u) << help.out;
  for (const char* named : {"\n  veltrane make ", "\n  veltrane trovik ", "man 6 veltrane"})
    EXPECT_NE(help.out.find(named), std::string::npos) << named;
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);
  // The short form, and after a command word: the same usage, not the command.
  for (const char* args : {"-h", "make --help", "make -h", "trovik --help", "perft -h"}) {
    const BinaryRun asked = run_engine("", args);
    EXPECT_EQ(asked.out, help.out) << args;
    EXPECT_EQ(asked.err, "") << args;
    EXPECT_EQ(asked.status, 0) << args;
  }
}

TEST(Console, AnAnswerThatCannotBeWrittenFailsTheRun) {
  // Every write to /dev/full fails as if the disk were full. It is a device that not every system
  // has, so the test is skipped without it.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
  struct Case {
    const char* args;
    const char* input;
  };
  // The first three cases are one-shot commands, the last two go through the loop. Both ways must
  // end with status 1.
  for (const Case& c : {Case{"perft 3", ""}, Case{"go depth 5", ""}, Case{"--help", ""}, Case{"", "d\n"},
                        Case{"", "go depth 3\n"}}) {
    RunRequest req;
    req.args = c.args;
    req.input = c.input;
    req.out = "/dev/full";
    const BinaryRun r = run_binary(req);
    EXPECT_EQ(r.status, 1) << c.args << c.input;
    EXPECT_NE(r.err.find("Could not write to standard output\n"), std::string::npos) << c.args << c.input;
  }
}

TEST(Console, AHashTableThatCannotBeHadKeepsThePreviousOne) {
  // The address space limit makes the allocation fail whatever the kernel's
  // overcommit policy; the sanitizers' allocator is told to fail instead.
  const std::string setup = std::getenv("VELTRANE_SANITIZE")
                                ? "export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1; "
                                : "ulimit -v 4000000; ";
  // 4000000 kB of address space leaves room for the 32 MB table but not for 1048576 MB, which is 1
  // TB. The search and the perft then have to work with the table that was kept.
  const BinaryRun r = run_engine("setoption name Hash value 32\nsetoption name Hash value 1048576\n"
                                 "go depth 4\nperft 1\n", "", setup);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string refusal = "info string Could not allocate 1048576 MB for the hash table; keeping 32 MB\n";
  EXPECT_EQ(r.out.rfind(refusal, 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nbestmove "), std::string::npos) << r.out;
  // perft passes the option on to the benchmark: the table kept its size, so no second refusal.
  EXPECT_EQ(r.out.find(refusal, 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ng1h3: 1\n"), std::string::npos) << r.out;
}

TEST(Console, BenchmarkPerftOverAFileSkipsUnsafePositions) {
  const std::string file = temp_path("fens");
  // Of the four positions two survive: the first lacks a black king, and in the third White is to
  // move while the rook on a1 already attacks the king on a8. The empty line is passed over
  // without a message.
  std::ofstream(file) << "8/8/8/8/8/8/8/K7 w - - 0 1\n\n" << "7k/8/8/8/8/8/8/K7 w - - 0 1\n"
                      << "k7/8/8/8/8/8/8/RK6 w - - 0 1\n4k3/8/8/8/8/8/8/4K2R w K - 0 1\n";
  const BinaryRun r = run_engine("bench 16 1 2 " + file + " perft\n");
  // At depth 2 each count is the number of Black's replies. The first position adds up to 9 and
  // the second to 66, which makes the 75 nodes expected below.
  EXPECT_EQ(r.out, "a1b1: 3\na1a2: 3\na1b2: 3\n"
                   "h1f1: 3\nh1g1: 5\nh1h2: 5\nh1h3: 5\nh1h4: 5\nh1h5: 5\nh1h6: 5\nh1h7: 2\nh1h8: 3\n"
                   "e1d1: 5\ne1f1: 5\ne1d2: 5\ne1e2: 5\ne1f2: 5\ne1g1: 3\n");
  const std::string skipped =
      "Skipping invalid position (black must have exactly one king): 8/8/8/8/8/8/8/K7 w - - 0 1\n"
      "Skipping invalid position (the side not to move is in check): k7/8/8/8/8/8/8/RK6 w - - 0 1\n";
  // Both messages come before any benchmark text. This has to be an ASSERT, since the substr below
  // throws when the text is shorter than the messages.
  ASSERT_EQ(r.err.substr(0, skipped.size()), skipped);
  EXPECT_TRUE(std::regex_match(r.err.substr(skipped.size()), summary(2, 75))) << r.err;
  std::remove(file.c_str());
}

TEST(Console, BenchmarkRefusesMissingFilesAndNonNumbers) {
  const BinaryRun missing = run_engine("bench 16 1 2 /nonexistent/fens perft\nd\n");
  EXPECT_EQ(missing.err, "Unable to open file /nonexistent/fens\n");
  EXPECT_EQ(missing.out, StartDiagram);
  const std::string blank = temp_path("blank");
  std::ofstream(blank) << "\n\n";
  // A file that opens but holds no position is no error: the totals are printed with 0 nodes and
  // no position header.
  EXPECT_TRUE(std::regex_match(run_engine("bench 16 1 2 " + blank + " perft\n").err, summary(0, 0)));
  std::remove(blank.c_str());

  // One bad value for each of the three numbers, the third both with a trailing letter and too
  // large for an int. Unlike the depth of "perft", the oversized one is refused.
  for (const char* args : {"x", "16 y", "16 1 3z", "16 1 99999999999 current perft"}) {
    const BinaryRun r = run_engine(std::string("bench ") + args + "\nd\n");
    EXPECT_EQ(r.err.rfind("Invalid benchmark argument: ", 0), 0u) << args;
    EXPECT_EQ(r.out, StartDiagram) << args;
  }
}

TEST(Console, BenchmarkAfterASearchKeepsTheGameHistory) {
  // "go" hands the game's state list to the search threads; the benchmark's
  // own searches must not free it under the loop's position.
  const BinaryRun r = run_engine("position startpos moves g1f3 g8f6 f3g1 f6g8\ngo depth 1\n"
                                 "bench 16 1 1 current\nd\ngo depth 1\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // Four knight moves bring the board back to the start, so only the counters "4 3" show that the
  // game, and not a fresh start position, is still held.
  EXPECT_NE(r.out.find("\nFen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 4 3\n"),
            std::string::npos) << r.out;
}

TEST(Console, DebugLogCopiesTrafficWithDirectionMarks) {
  const std::string log = temp_path("log"), other = temp_path("other");
  const BinaryRun r = run_engine("setoption name Debug Log File value " + log + "\nisready\nfoo\n" +
                                 "setoption name debug log file value " + other + "\nperft 1\nquit\n");
  EXPECT_EQ(r.out, "readyok\nUnknown command: foo\n" + std::string(StartPerft1));
  std::string lines;
  for (std::string l : {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3", "a2a4", "b2b4",
                        "c2c4", "d2d4", "e2e4", "f2f4", "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"})
    lines += "<< " + l + ": 1\n";
  // The line that opens the log is not in it. The later request for another file is logged like
  // any input but does not switch files, so the perft lines and "quit" still land in the first
  // one.
  EXPECT_EQ(read_file(log), ">> isready\n<< readyok\n>> foo\n<< Unknown command: foo\n>> setoption name debug log file value " +
                                other + "\n>> perft 1\n" + lines + ">> quit\n");
  // read_file also gives an empty text for a missing file, so this holds whether or not the second
  // file was created.
  EXPECT_EQ(read_file(other), "");
  std::remove(log.c_str());
  std::remove(other.c_str());
}

TEST(Console, UnopenableLogLeavesTheConsoleAlone) {
  // The failure is told on standard output as an info string, and the next command is answered as
  // usual.
  const BinaryRun r = run_engine("setoption name Debug Log File value /nonexistent/dir/log\nfoo\n");
  EXPECT_EQ(r.out, "info string Could not open log file /nonexistent/dir/log\nUnknown command: foo\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
