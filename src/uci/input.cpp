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

void InputQueue::read_lines() {
  std::string line;
  while (std::getline(std::cin, line))
    if (!store(std::move(line))) return;  // what follows "quit" is never carried out
  std::lock_guard<std::mutex> lk(mutex);
  inputEnded = readerDone = true;
  arrived.notify_one();
}

bool InputQueue::store(std::string&& text) {
  const std::string word = command_word(text);
  const bool isUrgent = acts_on_search(word);
  std::unique_lock<std::mutex> lk(mutex);
  room.wait(lk, [this] { return searchRuns || urgent.size() + others.size() < MaxWaiting; });
  (isUrgent ? urgent : others).push_back({serials++, std::move(text)});
  // Under the lock: once the reader is done, the loop may destroy this queue.
  readerDone = word == "quit";
  // A waiting line is of no use to the loop before the search ends.
  if (isUrgent || !searchRuns) arrived.notify_one();
  return !readerDone;
}

void InputQueue::take(std::deque<Line>& from, std::string& line) {
  line = std::move(from.front().text);
  from.pop_front();
  room.notify_one();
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
      take(urgent, line);
      return LINE;
    }
    if (!searching && !others.empty()) {
      take(others, line);
      return LINE;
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
