// The web page's files, read into memory once when the server starts, and compressed
// then, once: requests are answered from this fixed list only, so no path given in a
// request ever reaches the file system. The page lives in the folder "web" beside the binary in the build tree, or under
// the install prefix's data folder once installed.
#ifndef VELTRANE_SERVER_PAGE_FILES_H
#define VELTRANE_SERVER_PAGE_FILES_H

#include <map>
#include <string>

namespace Server {

struct PageFile {
  std::string type;  // media type for the Content-Type header
  std::string body;
  std::string gzipped;  // body as gzip data; empty where that is no smaller (images)
};

class PageFiles {
 public:
  // Reads every regular file under folder (subfolders included); false with the reason
  // in error when the folder cannot be read or holds more than the server serves.
  bool load(const std::string& folder, std::string& error);
  // The file of a request path ("/" is "/index.html"), or null.
  const PageFile* find(const std::string& path) const;

 private:
  std::map<std::string, PageFile> files;  // by path from the folder, "/vendor/chess.js"
};

// The page folder: given when not empty, else the first of "web" beside the binary and the
// installed data folder that holds an index.html; empty when there is none.
std::string page_folder(const std::string& given);

}  // namespace Server

#endif
