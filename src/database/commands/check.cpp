// Checking a query without a database.
#include "database/commands/check.h"

#include "database/commands/trovik.h"

namespace Trovik::Commands {

bool check_command(std::istream& args, bool oneShot) {
  Querying::Query q;
  return compile_rest(args, oneShot, q);
}

}  // namespace Trovik::Commands
