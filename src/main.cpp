// Program entry: fills every global table in a fixed order, runs the command
// loop, then shuts down. Nothing is printed at start-up.
#include "board/bitboard.h"
#include "board/position.h"
#include "eval/bitbase.h"
#include "eval/pawns.h"
#include "eval/psqt.h"
#include "uci.h"
#include "ucioption.h"

int main(int argc, char* argv[]) {
  UCI::init(Options);
  PSQT::init();
  Bitboards::init();
  Position::init();
  Bitbases::init();
  Pawns::init();

  UCI::loop(argc, argv);
  return 0;
}
