// Bytes each client (an address) makes the server hold, bounded: a client holds one piece
// of any size, and more pieces while they add up to the bound. A client that opens many
// connections holds no more than one that opens few.
#ifndef VELTRANE_SERVER_CLIENT_BUDGET_H
#define VELTRANE_SERVER_CLIENT_BUDGET_H

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace Server {

class ClientBudget {
 public:
  explicit ClientBudget(std::size_t bound) : limit(bound) {}

  // False when the client's pieces would come to more than the bound; else the bytes are
  // held until given back.
  bool take(const std::string& client, std::size_t bytes);
  void give_back(const std::string& client, std::size_t bytes);
  std::size_t bound() const { return limit; }

 private:
  const std::size_t limit;
  std::mutex mutex;
  std::map<std::string, std::size_t> byClient;  // clients that hold some
};

}  // namespace Server

#endif
