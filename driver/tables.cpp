#include "driver/tables.h"

#include <cstring>

namespace driver {

RunTables tables;

void clearTables() { std::memset(&tables, 0, sizeof tables); }

}  // namespace driver
