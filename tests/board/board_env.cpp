// The board tests need the global tables filled.
#include "tables_env.h"
