// The lines of standard input, read ahead of the command loop by a thread of
// their own. The loop waits here for its next command and, at the same time,
// for the end of a running search: while a search runs it takes only the
// commands that act on the search, and the others wait in arrival order.
#ifndef VELTRANE_UCI_INPUT_H
#define VELTRANE_UCI_INPUT_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace UCI {

class InputQueue {
 public:
  // What next() has waited for: a line, a line too long to be a command (its
  // beginning only), the end of a search or of the input.
  enum Event { LINE, LONG_LINE, SEARCH_ENDED, INPUT_ENDED };

  // Lines that wait at most while no search runs: then the reader stops
  // reading until the loop has taken one, and whoever writes the input waits.
  // While a search runs the reader reads on, so that the commands that act on
  // it get through, and the lines read meanwhile wait beyond this bound.
  static constexpr std::size_t MaxWaiting = 100000;
  // The same for the bytes of the waiting lines, so that long lines cannot make
  // the waiting list hold more memory than this.
  static constexpr std::size_t MaxWaitingBytes = std::size_t(64) << 20;
  // A line longer than any command needs (a "position" with 100000 moves takes
  // half a megabyte) is not kept: the reader skips the rest of it, and the
  // loop says it was not carried out.
  static constexpr std::size_t MaxLine = std::size_t(4) << 20;
  // How much of such a line the loop's message shows.
  static constexpr std::size_t LongLineShown = 16;

  // Starts the reader thread. It ends after a "quit" line or at the end of input.
  void start();

  // With searching false: the first line, or INPUT_ENDED once every line has
  // been taken and the input has ended. With searching true: SEARCH_ENDED once
  // search_ended() has been called since the last clear_search_end(), else
  // the first line that acts on a running search (see acts_on_search), or
  // INPUT_ENDED when the input has ended and no such line waits. A line over
  // MaxLine bytes comes as LONG_LINE with its first LongLineShown bytes. Takes
  // the same time however many lines wait.
  Event next(std::string& line, bool searching);

  // Called by the search's main thread or the query's job when it has ended,
  // before its answer is written (so that nothing read after the answer is
  // taken for the ended search).
  void search_ended();
  // Forgets an earlier search end; the loop calls it before each command.
  void clear_search_end();

  // The loop calls these around a command it carries out itself that may take
  // long (bench, perft): while it runs, a "stop" that came after it calls
  // onStop at once, from the reader thread, and still comes as a line. A
  // "quit" waits for the command's end, as scripts that end with it expect.
  void tool_started(std::function<void()> onStop);
  void tool_ended();

  // Waits for the reader thread when it is done (after "quit" or the end of
  // input) and returns true; otherwise leaves it blocked in its read and
  // returns false: the queue must then live until the program ends.
  bool finish();

 private:
  // A line and its place in the order of arrival.
  struct Line {
    std::uint64_t serial;
    std::string text;
    bool cut;  // the beginning of a line over MaxLine bytes
  };

  void read_lines();
  // Stores a line read (cut: only its beginning, see MaxLine); false once
  // nothing more is to be read (after "quit").
  bool store(std::string&& text, bool cut);
  // Moves the first line of from into line; LINE, or LONG_LINE for a cut one.
  Event take(std::deque<Line>& from, std::string& line);

  std::mutex mutex;
  std::condition_variable arrived;  // a line, the end of input or of a search
  std::condition_variable room;     // a line taken, or a search started
  // The lines that act on a running search and the others, each in arrival
  // order: the loop takes the older front, or during a search the first urgent.
  std::deque<Line> urgent, others;
  std::uint64_t serials = 0;
  std::uint64_t lastTaken = 0;  // the serial of the line the loop took last
  std::uint64_t lastStop = 0;   // 1 + the serial of the last "stop", 0 once taken
  std::function<void()> toolStop;  // while a tool runs
  std::size_t waitingBytes = 0;  // of the texts in urgent and others
  bool searchRuns = false;  // as the loop last said in next()
  bool inputEnded = false;
  bool searchEnded = false;
  bool readerDone = false;
  std::thread reader;
};

// The first word of a line ("" for a blank line).
std::string command_word(const std::string& line);

// True for the commands carried out at once while a search runs: "stop",
// "quit", "ponderhit" and "isready" (word is a line's command word).
bool acts_on_search(const std::string& word);

}  // namespace UCI

#endif
