// "check QUERY": the query compiled as "trovik" and "games" compile it, without a
// database: its warnings and, for a query they refuse, the refusal ("Invalid query: ..."),
// exactly as they say them. What only a database can tell (a "headers" name that no game
// has, header conditions without an index) is not checked.
#ifndef VELTRANE_DATABASE_COMMANDS_CHECK_H
#define VELTRANE_DATABASE_COMMANDS_CHECK_H

#include <istream>

namespace Trovik::Commands {

// Compiles the rest of args; false when the query is refused.
bool check_command(std::istream& args, bool oneShot);

}  // namespace Trovik::Commands

#endif
