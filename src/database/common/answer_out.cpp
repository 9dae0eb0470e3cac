// The writer is set once before any thread writes, so it is read without a lock.
#include "database/common/answer_out.h"

#include <iostream>

namespace Trovik::Common {

namespace {

void to_standard_output(const std::string& text) { std::cout << text << std::endl; }

LineWriter Writer = to_standard_output;

}  // namespace

void set_line_writer(LineWriter writer) { Writer = writer ? writer : to_standard_output; }

void write_line(const std::string& text) { Writer(text); }

}  // namespace Trovik::Common
