// The reader thread and the waiting lines. The reader only stores lines; the
// command loop decides which one runs next, so a command always sees the
// effect of the commands before it.
#include "uci/input.h"

#include <iostream>
#include <sstream>

namespace UCI {

std::string command_word(const std::string& line) {
  std::istringstream is(line);
  std::string word;
  is >> word;
  return word;
}

bool acts_on_search(const std::string& word) {
  return word == "stop" || word == "quit" || word == "ponderhit" || word == "isready";
}

void InputQueue::start() {
  // Every answer is flushed when written; a flush before each read would come
  // from the reader thread, outside the console lock.
  std::cin.tie(nullptr);
  reader = std::thread(&InputQueue::read_lines, this);
}

namespace {

// Reads the next line of in without its end into line, keeping at most
// InputQueue::MaxLine bytes of it (cut tells whether there were more); false
// at the end of the input. A last line without its end is a line too.
bool read_line(std::streambuf& in, std::string& line, bool& cut) {
  line.clear();
  cut = false;
  int c = in.sbumpc();
  if (c == std::char_traits<char>::eof()) return false;
  for (; c != std::char_traits<char>::eof() && c != '\n'; c = in.sbumpc()) {
    if (line.size() < InputQueue::MaxLine)
      line += char(c);
    else
      cut = true;
  }
  return true;
}

}  // namespace

void InputQueue::read_lines() {
  std::string line;
  bool cut;
  while (read_line(*std::cin.rdbuf(), line, cut)) {
    if (cut) line.resize(LongLineShown);
    if (!store(std::move(line), cut)) return;  // what follows "quit" is never carried out
  }
  std::lock_guard<std::mutex> lk(mutex);
  inputEnded = readerDone = true;
  arrived.notify_one();
}

bool InputQueue::store(std::string&& text, bool cut) {
  // The beginning of a long line is no command, whatever its first word.
  const std::string word = cut ? std::string() : command_word(text);
  const bool isUrgent = acts_on_search(word);
  std::unique_lock<std::mutex> lk(mutex);
  room.wait(lk, [this] {
    return searchRuns || (urgent.size() + others.size() < MaxWaiting && waitingBytes < MaxWaitingBytes);
  });
  waitingBytes += text.size();
  const std::uint64_t serial = serials++;
  (isUrgent ? urgent : others).push_back({serial, std::move(text), cut});
  std::function<void()> onStop;
  if (word == "stop") {
    lastStop = serial + 1;
    onStop = toolStop;
  }
  // Under the lock: once the reader is done, the loop may destroy this queue.
  readerDone = word == "quit";
  const bool done = readerDone;
  // A waiting line is of no use to the loop before the search ends.
  if (isUrgent || !searchRuns) arrived.notify_one();
  lk.unlock();
  if (onStop) onStop();
  return !done;
}

void InputQueue::tool_started(std::function<void()> onStop) {
  std::unique_lock<std::mutex> lk(mutex);
  toolStop = onStop;
  // A "stop" read after the tool's line but before the loop took that line.
  const bool stopWaits = lastStop && lastStop - 1 > lastTaken;
  lk.unlock();
  if (stopWaits) onStop();
}

void InputQueue::tool_ended() {
  std::lock_guard<std::mutex> lk(mutex);
  toolStop = nullptr;
}

InputQueue::Event InputQueue::take(std::deque<Line>& from, std::string& line) {
  const bool cut = from.front().cut;
  lastTaken = from.front().serial;
  if (lastTaken + 1 == lastStop) lastStop = 0;  // it stops what runs now, not a later tool
  line = std::move(from.front().text);
  waitingBytes -= line.size();
  from.pop_front();
  room.notify_one();
  return cut ? LONG_LINE : LINE;
}

InputQueue::Event InputQueue::next(std::string& line, bool searching) {
  std::unique_lock<std::mutex> lk(mutex);
  if (searching && !searchRuns) room.notify_one();  // a reader held by a full list reads on
  searchRuns = searching;
  while (true) {
    // An ended search first: a "stop" read after its answer belongs to what
    // the lines before it start, not to the search that has just ended.
    if (searching && searchEnded) return SEARCH_ENDED;
    if (!urgent.empty() &&
        (searching || others.empty() || urgent.front().serial < others.front().serial)) {
      return take(urgent, line);
    }
    if (!searching && !others.empty()) {
      return take(others, line);
    }
    if (inputEnded) return INPUT_ENDED;
    arrived.wait(lk);
  }
}

void InputQueue::search_ended() {
  {
    std::lock_guard<std::mutex> lk(mutex);
    searchEnded = true;
  }
  arrived.notify_one();
}

void InputQueue::clear_search_end() {
  std::lock_guard<std::mutex> lk(mutex);
  searchEnded = false;
}

bool InputQueue::finish() {
  bool done;
  {
    std::lock_guard<std::mutex> lk(mutex);
    done = readerDone;
  }
  if (done)
    reader.join();
  else
    reader.detach();
  return done;
}

}  // namespace UCI
