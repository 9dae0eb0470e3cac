// The progress line of "make": every game still reaches the recorder, the line
// is rewritten in place and cleared at the end, leaving "Processing..." as it was.
#include <gtest/gtest.h>

#include <sstream>

#include "database/progress.h"

namespace {

struct CountingSink : Parser::GameSink {
  int games = 0;
  void game(const Parser::GameText&) override { ++games; }
};

Parser::GameText game_at(std::uint64_t offset) {
  return Parser::GameText{nullptr, nullptr, nullptr, nullptr, offset, Trovik::GameResult(1),
                          false,   false,   nullptr, nullptr};
}

TEST(Progress, ReportsInPlaceAndClearsAtTheEnd) {
  CountingSink recorder;
  std::ostringstream err;
  Parser::Progress progress(recorder, err, 4000000, 0);
  for (std::uint64_t ofs : {1000000, 2000000, 3000000}) progress.game(game_at(ofs));
  progress.finish();

  EXPECT_EQ(recorder.games, 3);
  const std::string text = err.str();
  EXPECT_EQ(text.find("\rProcessing... 1.0 of 4.0 MB, 1 games"), 0u) << text;
  EXPECT_NE(text.find("\rProcessing... 3.0 of 4.0 MB, 3 games"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 14), "\rProcessing...");
}

TEST(Progress, QuietWithinItsInterval) {
  CountingSink recorder;
  std::ostringstream err;
  Parser::Progress progress(recorder, err, 100, 60000);
  progress.game(game_at(50));
  progress.finish();
  EXPECT_EQ(recorder.games, 1);
  EXPECT_EQ(err.str(), "");
}

TEST(Progress, LineText) {
  EXPECT_EQ(Parser::progress_text(50000000, 200000000, 41000, 1000),
            "50.0 of 200.0 MB, 41000 games, 50.0 MB/s, 3 s left");
  EXPECT_EQ(Parser::progress_text(0, 200000000, 0, 10), "0.0 of 200.0 MB, 0 games");
}

}  // namespace
