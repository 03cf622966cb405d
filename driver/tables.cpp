/*
 * Defines the interactive run's tables and zeroes any run's tables bytewise.
 */
#include "driver/tables.h"

#include <cstring>

namespace driver {

RunTables tables;

void clearTables(RunTables& t) { std::memset(&t, 0, sizeof t); }

}  // namespace driver
