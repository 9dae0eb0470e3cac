// The "eval" command as a user meets it: the built engine prints the evaluation
// table of its current position, byte for byte, interactively and one-shot.
#include <gtest/gtest.h>

#include "e2e/engine_run.h"

namespace {

// Runs the engine as a separate process, feeding it commands as input or as an argument, and
// compares what it prints with one expected table. Both tests share this table: the first expects
// it unchanged, the second derives its flipped variant from it. The start position is symmetric,
// so the White and Black cells match and each total is 0.00; the 0.08 in the last line is the
// tempo alone.
const char* const StartTable =
    "      Eval term |    White    |    Black    |    Total    \n"
    "                |   MG    EG  |   MG    EG  |   MG    EG  \n"
    "----------------+-------------+-------------+-------------\n"
    "       Material |   ---   --- |   ---   --- |  0.00  0.00 \n"
    "      Imbalance |   ---   --- |   ---   --- |  0.00  0.00 \n"
    "          Pawns |   ---   --- |   ---   --- |  0.00  0.00 \n"
    "        Knights |  0.13  0.00 |  0.13  0.00 |  0.00  0.00 \n"
    "         Bishop | -0.13 -0.39 | -0.13 -0.39 |  0.00  0.00 \n"
    "          Rooks | -0.28  0.00 | -0.28  0.00 |  0.00  0.00 \n"
    "         Queens |  0.00  0.00 |  0.00  0.00 |  0.00  0.00 \n"
    "       Mobility | -0.76 -0.87 | -0.76 -0.87 |  0.00  0.00 \n"
    "    King safety |  0.97 -0.06 |  0.97 -0.06 |  0.00  0.00 \n"
    "        Threats |  0.00  0.10 |  0.00  0.10 |  0.00  0.00 \n"
    "   Passed pawns |  0.00  0.00 |  0.00  0.00 |  0.00  0.00 \n"
    "          Space |  0.46  0.00 |  0.46  0.00 |  0.00  0.00 \n"
    "----------------+-------------+-------------+-------------\n"
    "          Total |   ---   --- |   ---   --- |  0.00  0.00 \n"
    "\n"
    "Total Evaluation: 0.08 (white side)\n"
    "\n";

TEST(EvalCommand, StartPositionTable) {
  const BinaryRun r = run_engine("eval\nquit\n");
  EXPECT_EQ(r.out, StartTable);
  EXPECT_EQ(r.status, 0);

  // Input is empty here, so the run has to end without a "quit".
  const BinaryRun oneShot = run_engine("", "eval");
  EXPECT_EQ(oneShot.out, StartTable);
  EXPECT_EQ(oneShot.status, 0);
}

TEST(EvalCommand, FollowsThePositionAndFlip) {
  // After "flip" Black is to move in the mirrored start position: White's view
  // loses the tempo.
  const BinaryRun r = run_engine("flip\neval\nposition fen k7/8/2K5/8/8/8/8/7R b - - 0 1\neval\n");
  // "0.08" occurs only in the last line, so the table rows stay as they are; the result is one
  // character longer than StartTable.
  const std::string flipped = std::string(StartTable).replace(
      std::string(StartTable).find("0.08"), 4, "-0.08");
  // Both evaluations arrive in one output, so the second starts where the flipped table ends.
  const std::string krk = r.out.substr(flipped.size());
  EXPECT_EQ(r.out.substr(0, flipped.size()), flipped);
  // Black is to move, yet the score stays positive because it is printed from White's side.
  EXPECT_NE(krk.find("\nTotal Evaluation: 46.31 (white side)\n\n"), std::string::npos) << krk;
  // The first evaluation gave knights 0.13, so zeros here show that no term carries over into a
  // position scored by a specialised function.
  EXPECT_NE(krk.find("        Knights |  0.00  0.00 |  0.00  0.00 |  0.00  0.00 \n"), std::string::npos);
}

}  // namespace
