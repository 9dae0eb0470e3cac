/*
 * Keeps a balance of held bytes per client, checked and charged under one mutex.
 */
#include "server/client_budget.h"

namespace Server {

bool ClientBudget::take(const std::string& client, std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = byClient.find(client);
  // The bound applies only to a client already holding something, so a first piece passes whatever
  // its size.
  if (it != byClient.end() && it->second + bytes > limit)
    return false;
  byClient[client] += bytes;
  return true;
}

void ClientBudget::give_back(const std::string& client, std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = byClient.find(client);
  if (it != byClient.end() && (it->second -= bytes) == 0)
    byClient.erase(it);
}

}  // namespace Server
