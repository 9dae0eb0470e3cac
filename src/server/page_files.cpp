// The page's files in memory, and where the binary finds them.
#include "server/page_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "server/content_coding.h"

namespace fs = std::filesystem;

namespace Server {

namespace {

// Bounds on what is held in memory: the page needs a few hundred KB in a dozen files.
constexpr std::size_t MaxFiles = 200;
// 32 << 20 is 33,554,432 bytes. The sum covers the files as stored on disk; the gzip copies held
// beside them are not counted.
constexpr std::uintmax_t MaxBytes = 32 << 20;

// The media type of a file by its extension.
std::string media_type(const fs::path& p) {
  // Built on the first call and shared afterwards. The match is exact, so ".PNG" is not found and
  // gets the plain text default.
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},    {".svg", "image/svg+xml"},
      {".png", "image/png"},                  {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},  {".ico", "image/x-icon"}};
  const auto it = types.find(p.extension().string());
  return it != types.end() ? it->second : "text/plain; charset=utf-8";
}

// The folder the running binary lies in.
fs::path binary_folder() {
  // The link names the running executable itself, so the result does not depend on the working
  // directory or on how the program was started.
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace

// Fills the map while walking the folder, so a false return can leave the files read so far in it.
bool PageFiles::load(const std::string& folder, std::string& error) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec || !fs::is_directory(root)) {
    error = "Cannot read the page folder " + folder;
    return false;
  }
  std::uintmax_t total = 0;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec))
      continue;
    total += it->file_size(ec);
    // Both limits are tested before the file is read, so an oversized one is not loaded first. The
    // 200th file is still accepted and the 201st refused; a total of exactly MaxBytes passes.
    if (files.size() == MaxFiles || total > MaxBytes) {
      error = "The page folder " + folder + " holds more than the server serves";
      return false;
    }
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // Tests the input stream and not body: inserting an empty file sets the fail bit on body, yet
    // an empty file is valid here.
    if (!in) {
      error = "Cannot read " + it->path().string();
      return false;
    }
    // Keys are relative to the canonical root with forward slashes and a leading one, the form in
    // which request paths are looked up.
    PageFile& file = files["/" + fs::relative(it->path(), root).generic_string()];
    file = {media_type(it->path()), body.str(), gzip(body.str(), 9)};
    if (file.gzipped.size() >= file.body.size())
      file.gzipped.clear();
  }
  // An error from the walk ends the loop just as reaching the end does, so it has to be told apart
  // here.
  if (ec) {
    error = "Cannot read the page folder " + folder + ": " + ec.message();
    return false;
  }
  if (!find("/")) {
    error = "The page folder " + folder + " has no index.html";
    return false;
  }
  return true;
}

// An exact lookup without normalising: a path containing ".." simply matches no key. The pointer
// refers into the map and stays valid while that entry exists.
const PageFile* PageFiles::find(const std::string& path) const {
  const auto it = files.find(path == "/" ? "/index.html" : path);
  return it != files.end() ? &it->second : nullptr;
}

// A given folder is returned unchecked; load reports whether it can be used.
std::string page_folder(const std::string& given) {
  if (!given.empty())
    return given;
  const fs::path bin = binary_folder();
  // The order sets the preference: the folder beside the binary wins when both hold an index.html.
  for (const fs::path& candidate : {bin / "web", bin / VELTRANE_PAGE_FROM_BINARY}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate / "index.html", ec))
      return candidate.lexically_normal().string();
  }
  return "";
}

}  // namespace Server
