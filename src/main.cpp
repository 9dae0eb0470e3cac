// Program entry: fills every global table in a fixed order, creates the
// thread pool, sizes the hash table, runs the command loop, then destroys
// the threads. Nothing is printed at start-up.
#include "board/bitboard.h"
#include "board/position.h"
#include "database/make.h"
#include "eval/bitbase.h"
#include "eval/pawns.h"
#include "eval/psqt.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebases/tbprobe.h"
#include "uci.h"
#include "ucioption.h"

int main(int argc, char* argv[]) {
  UCI::init(Options);
  PSQT::init();
  Bitboards::init();
  Position::init();
  Bitbases::init();
  Search::init();
  Pawns::init();
  Threads.init();
  Tablebases::init(Options["SyzygyPath"]);
  TT.resize(std::size_t(int(Options["Hash"])));
  Parser::init();

  UCI::loop(argc, argv);

  Threads.exit();
  return 0;
}
