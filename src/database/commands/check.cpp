// Checking a query without a database.
#include "database/commands/check.h"

#include "database/commands/trovik.h"

namespace Trovik {

bool check_command(std::istream& args, bool oneShot) {
  Query q;
  return compile_rest(args, oneShot, q);
}

}  // namespace Trovik
