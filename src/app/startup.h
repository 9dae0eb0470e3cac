// The engine's start-up sequence in one place, shared by main, the test
// programs and the fuzz targets: the global tables in their fixed order, then
// the option-driven parts (thread pool, tablebases, hash table, PGN scanner).
// The server program needs only the board's tables and the PGN scanner's.
#ifndef VELTRANE_APP_STARTUP_H
#define VELTRANE_APP_STARTUP_H

// Fills the read-only global tables: the board's (init_board: piece-square
// tables, attack tables, hashing keys), search reductions and pawn tables
// (the magic multipliers and the KPK bitbase are constants compiled in).
void init_tables();

// The whole start-up: the option table, the global tables, the thread pool
// grown to "Threads", the tablebases of "SyzygyPath", the hash table sized by
// "Hash" and the PGN scanner.
void start_engine();

#endif
