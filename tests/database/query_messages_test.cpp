// What "trovik" says about queries it cannot read or that ask for nothing, in the
// program's words, and the move forms its SAN takes as "make" reads them.
#include <gtest/gtest.h>

#include <string>

#include "program.h"

namespace {

using dbtest::Folder;
using dbtest::quoted;
using dbtest::run_program;
using dbtest::untimed;

using Made = dbtest::MadeGolden;

// Byte positions in the messages count from 0: in {"result": 1-0} the brace is byte 0 and the
// refused 0 is byte 13. The space before the closing bracket in "0} )" belongs to the query text,
// since one is put after each argument. A word that stands where a key or value may begin also
// gets the hint about double quotes; "true" after a key without its colon does not.
TEST(QueryMessages, TextThatIsNotJsonIsSaidInWords) {
  Made m;
  struct Case {
    const char* query;
    const char* message;
  } cases[] = {
      {"{material: \"KQK\"}",
       "not JSON: unexpected word \"material\" at byte 1 (a key or a text needs double quotes; "
       "the only bare words are true, false and null)"},
      {"{\"result\": 1-0}", "not JSON: unexpected \"0\" at byte 13 (the text from there: 0} )"},
      {"{\"pass\" true}", "not JSON: unexpected word \"true\" at byte 8"},
      {"{\"pass\": true,}", "not JSON: unexpected \"}\" at byte 14 (the text from there: } )"},
      {"{\"pass\": tru", "not JSON: unexpected word \"tru\" at byte 9 (a key or a text needs double "
                         "quotes; the only bare words are true, false and null)"},
      {"{\"pass\": true", "not JSON: the text ends before the value is complete"},
      {"{\"sequence\": [{}, ", "not JSON: the text ends before the value is complete"},
      {"{\"white\": \"a\tb\"}", "not JSON: unexpected byte 0x09 in a text at byte 12"},
      {"{\"white\": \"\xff\"}", "not JSON: unexpected byte 0xFF in a text at byte 11 (text must be UTF-8)"},
      {"{\"white\": \"\\q\"}", "not JSON: unexpected \"q\" in a text at byte 12 (the text from there: q\"} )"},
  };
  for (const Case& c : cases) {
    // Through a file, so that the query is exactly its bytes (one-shot arguments are joined
    // with a space after each).
    m.f.put("query.json", c.query);
    // The double quotes keep the shell from splitting the query at its spaces, and what cat prints
    // is not expanded again, so quotes and backslashes arrive as written. Command substitution
    // drops line feeds at the end, so a case must not end in one.
    const dbtest::Run r = run_program(m.f, "trovik games.trovik \"$(cat query.json)\"");
    EXPECT_EQ(r.status, 1) << c.query;
    EXPECT_EQ(r.out, "") << c.query;
    EXPECT_EQ(r.err, std::string("Invalid query: ") + c.message + "\n") << c.query;
  }
}

// An empty sequence or streak and a lone "limit" put no demand on a game. Such a query is still
// answered with status 0: the warning goes to standard error and a complete, empty document to
// standard output.
TEST(QueryMessages, AQueryWithoutAConditionIsWarnedAbout) {
  Made m;
  for (const char* query : {"{}", "{\"sequence\": []}", "{\"streak\": []}", "{\"limit\": 3}"}) {
    const dbtest::Run r = run_program(m.f, "trovik games.trovik " + quoted(query));
    EXPECT_EQ(r.status, 0) << query;
    EXPECT_EQ(r.err, "Warning: the query has no condition: no game matches it\n") << query;
    // Zero moves here means that no game was replayed for the answer. The two lines that vary with
    // speed are taken out by untimed, so the rest can be compared exactly.
    EXPECT_EQ(untimed(r.out), "{\n    \"moves\": 0,\n    \"match count\": 0,\n    \"matches\":\n    [\n    ]\n}\n") << query;
  }
  // Header conditions alone are conditions: every game that passes them.
  const dbtest::Run white = run_program(m.f, "trovik games.trovik '{\"white\": \"Morphy\"}'");
  EXPECT_EQ(white.err, "");
  EXPECT_NE(white.out.find("\"match count\": 1,"), std::string::npos) << white.out;
}

// Castling may be written with zeros for the letter O, and a promotion without its equals sign; a
// check sign at the end is allowed with either.
TEST(QueryMessages, SanTakesTheFormsMakeReads) {
  Made m;
  struct Case {
    const char* key;
    const char* written;
    const char* standard;
  } cases[] = {
      {"white-move", "0-0", "O-O"},       {"white-move", "0-0+", "O-O+"},
      {"white-move", "0-0-0", "O-O-O"},   {"black-move", "0-0", "O-O"},
      {"white-move", "cxd8Q", "cxd8=Q"},  {"white-move", "cxd8Q+", "cxd8=Q+"},
      {"white-move", "d8N", "d8=N"},
  };
  for (const Case& c : cases) {
    // This is the opening of the query up to the quote before the move; the move and the closing
    // quote and brace are added for each run.
    const std::string key = std::string("{\"") + c.key + "\": \"";
    const dbtest::Run written = run_program(m.f, "trovik games.trovik " + quoted(key + c.written + "\"}"));
    const dbtest::Run standard = run_program(m.f, "trovik games.trovik " + quoted(key + c.standard + "\"}"));
    EXPECT_EQ(written.status, 0) << c.written;
    EXPECT_EQ(written.err, "") << c.written;
    EXPECT_EQ(untimed(written.out), untimed(standard.out)) << c.written;
  }
  // The golden games castle and promote, so the forms find something.
  for (const char* query : {"{\"white-move\": \"0-0\"}", "{\"white-move\": \"cxd8Q\"}"})
    EXPECT_NE(run_program(m.f, "trovik games.trovik " + quoted(query)).out.find("\"match count\": 1,"),
              std::string::npos)
        << query;
}

}  // namespace
