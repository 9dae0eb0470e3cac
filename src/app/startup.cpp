/*
 * Runs the one-time initialisers in sequence; the option table is filled first because later steps
 * read SyzygyPath and Hash from it.
 */
#include "app/startup.h"

#include <cstddef>
#include <cstdlib>
#include <iostream>

#include "board/init.h"
#include "database/commands/make.h"
#include "eval/pawns.h"
#include "search/search.h"
#include "search/thread.h"
#include "search/tt.h"
#include "tablebases/tbprobe.h"
#include "uci/options.h"

void init_tables() {
  init_board();
  Search::init();
  Pawns::init();
}

void start_engine() {
  UCI::init(Options);
  init_tables();
  Threads.init();
  Tablebases::init(Options["SyzygyPath"]);
  // A failed resize ends the process here, so start_engine returns only with a hash table.
  if (!TT.resize(std::size_t(int(Options["Hash"])))) {
    std::cerr << "Could not allocate " << int(Options["Hash"]) << " MB for the hash table" << std::endl;
    std::exit(EXIT_FAILURE);
  }
  Trovik::Commands::init();
}
