// The reader thread and the waiting lines. The reader only stores lines; the
// command loop decides which one runs next, so a command always sees the
// effect of the commands before it.
#include "uci_input.h"

#include <iostream>
#include <sstream>

#include "misc.h"

namespace UCI {

std::string command_word(const std::string& line) {
  std::istringstream is(line);
  std::string word;
  is >> word;
  return word;
}

bool acts_on_search(const std::string& line) {
  const std::string word = command_word(line);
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
  while (std::getline(std::cin, line)) {
    const std::string word = command_word(line);
    std::lock_guard<std::mutex> lk(mutex);
    if (lines.size() >= MaxWaiting && !acts_on_search(line)) {
      sync_cout << "info string Too many commands waiting: " << word.substr(0, 32)
                << " not carried out" << sync_endl;
      continue;
    }
    lines.push_back(std::move(line));
    // Under the lock: once the reader is done, the loop may destroy this queue.
    readerDone = word == "quit";  // what follows is never carried out
    arrived.notify_one();
    if (readerDone) return;
  }
  std::lock_guard<std::mutex> lk(mutex);
  inputEnded = readerDone = true;
  arrived.notify_one();
}

InputQueue::Event InputQueue::next(std::string& line, bool searching) {
  std::unique_lock<std::mutex> lk(mutex);
  while (true) {
    // An ended search first: a "stop" read after its answer belongs to what
    // the lines before it start, not to the search that has just ended.
    if (searching && searchEnded) return SEARCH_ENDED;
    for (auto it = lines.begin(); it != lines.end(); ++it)
      if (!searching || acts_on_search(*it)) {
        line = std::move(*it);
        lines.erase(it);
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
