// The free-form (list-directed) reader: values found in the text of records
// by separators, not by columns. One statement at a time: beginRead fetches
// the first record of the statement, the read calls fill items in order,
// endRead discards the rest of the statement's last record.
#pragma once

#include <string_view>

namespace textio {

void beginRead(int unit);
void readInteger(int& item);
// The n integer items items[0] .. items[n-1] of the statement, in order:
// the same as readInteger on each of them.
void readIntegers(int* items, int n);
// A text item of n bytes: filled with blanks on the right, or cut at n.
void readText(char* item, int n);
// The whole value that the last readText took, before it was cut or filled
// to its item (empty when the item was left alone); valid until the next read.
std::string_view lastTextValue();
void endRead();

}  // namespace textio
