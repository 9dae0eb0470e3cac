// The progress line of "make": rewritten in place and cleared at the end, leaving
// "Processing..." as it was.
#include <gtest/gtest.h>

#include <sstream>

#include "database/common/progress.h"

using Trovik::Common::Progress;
using Trovik::Common::progress_text;

namespace {

// An interval of 0 lets each update draw at once. Sizes are shown in millions of bytes, so 1000000
// of 4000000 reads "1.0 of 4.0 MB".
TEST(Progress, ReportsInPlaceAndClearsAtTheEnd) {
  std::ostringstream err;
  Progress progress(err, 4000000, 0);
  for (std::uint64_t done : {1000000, 2000000, 3000000}) progress.update(done, done / 1000000);
  progress.finish();

  const std::string text = err.str();
  EXPECT_EQ(text.find("\rProcessing... 1.0 of 4.0 MB, 1 games"), 0u) << text;
  EXPECT_NE(text.find("\rProcessing... 3.0 of 4.0 MB, 3 games"), std::string::npos) << text;
  // These 14 characters are the carriage return and the 13 of "Processing...", so no part of a
  // drawn line may come after them.
  EXPECT_EQ(text.substr(text.size() - 14), "\rProcessing...");
}

TEST(Progress, QuietWithinItsInterval) {
  std::ostringstream err;
  Progress progress(err, 100, 60000);
  progress.update(50, 1);
  progress.finish();
  EXPECT_EQ(err.str(), "");
}

TEST(Progress, ClearedForAMessageAndDrawnAgainAtOnce) {
  std::ostringstream err;
  Progress progress(err, 4000000, 0);
  progress.update(1000000, 1);
  const std::size_t drawn = err.str().size();
  progress.clear();
  // drawn counts the leading carriage return too, so drawn - 1 spaces cover exactly the visible
  // text.
  EXPECT_EQ(err.str().substr(drawn), "\r" + std::string(drawn - 1, ' ') + "\rProcessing...");
  err << "\nSkipped game 1 (? - ?), line 1, byte 0: ...\n";
  const std::size_t message = err.str().size();
  // Within the interval too: the line comes back after the message.
  Progress slow(err, 4000000, 60000);
  slow.clear();
  slow.update(2000000, 2);
  // rfind accepts no start after message, so slow.clear(), with nothing drawn yet, must have
  // written nothing.
  EXPECT_EQ(err.str().rfind("\rProcessing... 2.0 of 4.0 MB, 2 games", message), message);
}

TEST(Progress, LineText) {
  // 50 MB in 1000 ms is 50 MB/s, which leaves 150 MB or 3 s.
  EXPECT_EQ(progress_text(50000000, 200000000, 41000, 1000),
            "50.0 of 200.0 MB, 41000 games, 50.0 MB/s, 3 s left");
  EXPECT_EQ(progress_text(0, 200000000, 0, 10), "0.0 of 200.0 MB, 0 games");
}

}  // namespace
