// Where the database's commands write what they answer on standard output: a query's
// answer document, the statistics of "make", a loop query's warnings. Each text is one
// whole write. The program that runs the commands may route them: the command loop puts
// its console lock around each, so that no other answer line cuts into them. Without a
// writer set they go to standard output, flushed.
#ifndef VELTRANE_DATABASE_COMMON_ANSWER_OUT_H
#define VELTRANE_DATABASE_COMMON_ANSWER_OUT_H

#include <string>

namespace Trovik::Common {

// Writes text and a line feed.
using LineWriter = void (*)(const std::string& text);

// Sets the writer, at start-up before any command runs; null restores the default.
void set_line_writer(LineWriter writer);

// Writes text and a line feed through the writer.
void write_line(const std::string& text);

}  // namespace Trovik::Common

#endif
