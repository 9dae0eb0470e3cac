// The client session checks moves on our own board, which needs the global tables.
#include "tables_env.h"
