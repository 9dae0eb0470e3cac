// The unpacking of PGN text: the packed bytes are read in blocks, decoded with the
// packing's own library (zlib, libbz2, liblzma, libzstd; concatenated streams, as the
// command-line tools write them, are read whole) and handed to the target: a new file
// written beside the source and named only once complete, or the file already there,
// compared block by block.
#include "database/pgn/unpack.h"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "database/common/db_file.h"
#include "database/common/progress.h"

namespace Trovik::Pgn {

namespace {

constexpr std::size_t IN_SIZE = 1 << 16, OUT_SIZE = 1 << 18;

struct Suffix {
  const char* text;
  Packing packing;
};
const Suffix Suffixes[] = {{".gz", Packing::GZIP}, {".bz2", Packing::BZIP2}, {".xz", Packing::XZ},
                           {".zst", Packing::ZSTD}};

const Suffix* suffix_of(const std::string& name) {
  for (const Suffix& s : Suffixes) {
    const std::size_t n = std::strlen(s.text);
    if (name.size() > n && name.compare(name.size() - n, n, s.text) == 0 && name[name.size() - n - 1] != '/')
      return &s;
  }
  return nullptr;
}

// A packing's decoder: takes the packed bytes block by block and gives their text.
class Decoder {
 public:
  virtual ~Decoder() = default;
  // Decodes from `in` (advancing it past what it took) into out, setting n to the bytes
  // written; `last` when no packed bytes follow those of `in`. False, with the reason in
  // `why`, on bytes that are not of the packing or damaged.
  virtual bool step(const std::uint8_t*& in, std::size_t& left, std::uint8_t* out,
                    std::size_t& n, bool last, std::string& why) = 0;
  // True when the packed data has ended where it should (it was not cut short).
  virtual bool complete() const { return ended; }

 protected:
  bool started = false;  // the library's state was set up
  bool ended = false;    // at the end of a stream
};

// The text as it comes (standard input).
class Plain : public Decoder {
 public:
  bool step(const std::uint8_t*& in, std::size_t& left, std::uint8_t* out, std::size_t& n, bool,
            std::string&) override {
    n = std::min(left, OUT_SIZE);
    std::memcpy(out, in, n);
    in += n, left -= n;
    return true;
  }
  bool complete() const override { return true; }
};

class Gzip : public Decoder {
 public:
  Gzip() { started = inflateInit2(&z, 15 + 32) == Z_OK; }  // 32: a gzip header
  ~Gzip() override { inflateEnd(&z); }
  bool step(const std::uint8_t*& in, std::size_t& left, std::uint8_t* out, std::size_t& n, bool,
            std::string& why) override {
    n = 0;
    if (!started) {
      why = "zlib could not start";
      return false;
    }
    if (ended) {
      if (left == 0)
        return true;
      inflateReset(&z);  // another member follows
      ended = false;
    }
    z.next_in = const_cast<std::uint8_t*>(in);
    z.avail_in = uInt(std::min<std::size_t>(left, 1u << 30));
    z.next_out = out;
    z.avail_out = uInt(OUT_SIZE);
    const int r = inflate(&z, Z_NO_FLUSH);
    left -= std::size_t(z.next_in - in);
    in = z.next_in;
    n = OUT_SIZE - z.avail_out;
    if (r == Z_STREAM_END)
      ended = true;
    else if (r != Z_OK && r != Z_BUF_ERROR) {
      why = r == Z_MEM_ERROR ? "out of memory" : z.msg ? z.msg : "gzip data error";
      return false;
    }
    return true;
  }
 private:
  z_stream z{};
};

class Bzip2 : public Decoder {
 public:
  Bzip2() { started = BZ2_bzDecompressInit(&b, 0, 0) == BZ_OK; }
  ~Bzip2() override { BZ2_bzDecompressEnd(&b); }
  bool step(const std::uint8_t*& in, std::size_t& left, std::uint8_t* out, std::size_t& n, bool,
            std::string& why) override {
    n = 0;
    if (ended) {
      if (left == 0)
        return true;
      BZ2_bzDecompressEnd(&b);  // another stream follows
      b = bz_stream{};
      started = BZ2_bzDecompressInit(&b, 0, 0) == BZ_OK;
      ended = false;
    }
    if (!started) {
      why = "libbz2 could not start";
      return false;
    }
    b.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in));
    b.avail_in = unsigned(std::min<std::size_t>(left, 1u << 30));
    b.next_out = reinterpret_cast<char*>(out);
    b.avail_out = unsigned(OUT_SIZE);
    const int r = BZ2_bzDecompress(&b);
    const std::size_t taken = std::size_t(reinterpret_cast<std::uint8_t*>(b.next_in) - in);
    in += taken, left -= taken;
    n = OUT_SIZE - b.avail_out;
    if (r == BZ_STREAM_END)
      ended = true;
    else if (r != BZ_OK) {
      why = r == BZ_DATA_ERROR_MAGIC ? "no bzip2 header"
            : r == BZ_MEM_ERROR      ? "out of memory"
                                     : "bzip2 data error";
      return false;
    }
    return true;
  }
 private:
  bz_stream b{};
};

class Xz : public Decoder {
 public:
  Xz() { started = lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK; }
  ~Xz() override { lzma_end(&s); }
  bool step(const std::uint8_t*& in, std::size_t& left, std::uint8_t* out, std::size_t& n,
            bool last, std::string& why) override {
    n = 0;
    if (!started) {
      why = "liblzma could not start";
      return false;
    }
    if (ended)
      return true;
    s.next_in = in;
    s.avail_in = left;
    s.next_out = out;
    s.avail_out = OUT_SIZE;
    const lzma_ret r = lzma_code(&s, last ? LZMA_FINISH : LZMA_RUN);
    left -= std::size_t(s.next_in - in);
    in = s.next_in;
    n = OUT_SIZE - s.avail_out;
    if (r == LZMA_STREAM_END)
      ended = true;
    else if (r == LZMA_FORMAT_ERROR || r == LZMA_DATA_ERROR || r == LZMA_OPTIONS_ERROR ||
             r == LZMA_MEM_ERROR || r == LZMA_MEMLIMIT_ERROR) {
      why = r == LZMA_FORMAT_ERROR    ? "no xz header"
            : r == LZMA_OPTIONS_ERROR ? "xz options this library does not know"
            : r == LZMA_DATA_ERROR    ? "xz data error"
                                      : "out of memory";
      return false;
    }
    return true;  // LZMA_BUF_ERROR at the end: cut short, which complete() says
  }
 private:
  lzma_stream s = LZMA_STREAM_INIT;
};

class Zstd : public Decoder {
 public:
  Zstd() : d(ZSTD_createDCtx()) {}
  ~Zstd() override { ZSTD_freeDCtx(d); }
  bool step(const std::uint8_t*& in, std::size_t& left, std::uint8_t* out, std::size_t& n, bool,
            std::string& why) override {
    n = 0;
    if (!d) {
      why = "libzstd could not start";
      return false;
    }
    ZSTD_inBuffer ib{in, left, 0};
    ZSTD_outBuffer ob{out, OUT_SIZE, 0};
    const std::size_t r = ZSTD_decompressStream(d, &ob, &ib);
    if (ZSTD_isError(r)) {
      why = ZSTD_getErrorName(r);
      return false;
    }
    in += ib.pos, left -= ib.pos;
    n = ob.pos;
    if (ib.pos || ob.pos) {  // called again without input past a frame's end, it
      seen = true;           // would ask for the next frame's header
      frameEnded = r == 0;
    }
    return true;
  }
  bool complete() const override { return seen && frameEnded; }

 private:
  ZSTD_DCtx* d;
  bool seen = false, frameEnded = false;
};

std::unique_ptr<Decoder> decoder_for(Packing p) {
  switch (p) {
    case Packing::GZIP: return std::make_unique<Gzip>();
    case Packing::BZIP2: return std::make_unique<Bzip2>();
    case Packing::XZ: return std::make_unique<Xz>();
    case Packing::ZSTD: return std::make_unique<Zstd>();
    case Packing::NONE: break;
  }
  return std::make_unique<Plain>();
}

// Where the text goes: a new file, or the file of that name already there, which it
// must equal.
class Target {
 public:
  explicit Target(const std::string& path) : name(path) {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
      if (errno != ENOENT)
        fault = name + " cannot be read: " + std::strerror(errno);
      else if (::lstat(path.c_str(), &st) == 0)  // a link to no file
        fault = name + " exists and is not a regular file";
      else if (!(file = std::make_unique<Common::DatabaseFile>(path))->is_open())
        fault = "could not create " + name;
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
      fault = name + " exists and is not a regular file";
  }
  ~Target() {
    if (fd >= 0)
      ::close(fd);
    if (file)
      file->discard();
  }
  bool existed() const { return fd >= 0; }
  // Takes the next bytes of the text; false once they are not the existing file's, or
  // once the new file could not take them (the disk is full: nothing more is read).
  bool put(const std::uint8_t* p, std::size_t n) {
    if (file) {
      file->put(p, n);
      if (file->write_failed())
        fault = "could not write " + name;
      return fault.empty();
    }
    if (!fault.empty())
      return false;
    buffer.resize(n);
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(fd, buffer.data() + got, n - got);
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
        break;
      got += std::size_t(r);
    }
    if (got < n || std::memcmp(buffer.data(), p, n) != 0)
      holds_another_text();
    return fault.empty();
  }
  // Ends the text: names the new file, or checks that the existing one ends too.
  bool finish() {
    if (file) {
      if (!file->finish()) {
        fault = "could not write " + name;
        return false;
      }
      if (!file->install_new()) {
        fault = errno == EEXIST ? name + " was made meanwhile by another program"
                                : "could not create " + name;
        return false;
      }
      file.reset();
      return true;
    }
    std::uint8_t byte;
    if (::read(fd, &byte, 1) != 0)
      holds_another_text();
    return fault.empty();
  }

  std::string fault;

 private:
  std::string name;
  int fd = -1;
  std::unique_ptr<Common::DatabaseFile> file;
  std::vector<std::uint8_t> buffer;

  void holds_another_text() {
    fault = name + " exists and holds another text: move it away, or make the database from it";
  }
};

}  // namespace

Packing packing_of(const std::string& name) {
  const Suffix* s = suffix_of(name);
  return s ? s->packing : Packing::NONE;
}

std::string unpacked_name(const std::string& name) {
  const Suffix* s = suffix_of(name);
  std::string base = s ? name.substr(0, name.size() - std::strlen(s->text)) : name;
  if (base.size() < 4 || base.compare(base.size() - 4, 4, ".pgn") != 0)
    base += ".pgn";
  return base;
}

bool unpack(const std::string& source, Packing packing, const std::string& target,
            bool showProgress, std::string& error) {
  const bool fromInput = source == "-";
  const std::string what = fromInput ? "standard input" : source;
  int fd = 0;
  struct stat st {};
  if (!fromInput) {
    fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      error = "Could not open " + source + ": " +
              (fd < 0 ? std::strerror(errno) : S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
      if (fd >= 0)
        ::close(fd);
      return false;
    }
  }
  const std::string label = (fromInput ? "Reading standard input into " : "Unpacking " + source + " into ") +
                            target + "...";
  std::cerr << "\n" << label << std::flush;
  Target out(target);
  std::unique_ptr<Decoder> decoder = decoder_for(packing);
  Common::Progress progress(std::cerr, std::uint64_t(st.st_size), 250, label);
  std::vector<std::uint8_t> in(IN_SIZE), text(OUT_SIZE);
  const std::uint8_t* next = in.data();
  std::size_t left = 0;
  std::uint64_t packed = 0, written = 0;
  bool eof = false;
  std::string why;
  while (out.fault.empty()) {
    if (left == 0 && !eof) {
      const ssize_t r = ::read(fd, in.data(), IN_SIZE);
      if (r < 0 && errno == EINTR)
        continue;
      if (r < 0) {
        why = std::string("could not read it: ") + std::strerror(errno);
        break;
      }
      eof = r == 0;
      next = in.data();
      left = std::size_t(r);
      packed += std::uint64_t(r);
    }
    const std::size_t before = left;
    std::size_t n = 0;
    if (!decoder->step(next, left, text.data(), n, eof, why)) {
      why = "its packed data is damaged (" + why + ")";
      break;
    }
    if (n && !out.put(text.data(), n))
      break;
    written += n;
    if (showProgress)
      progress.show(fromInput ? Common::unpack_text(0, 0, written)
                              : Common::unpack_text(packed, st.st_size, written));
    if (n == 0 && left == before && (eof || left > 0))
      break;  // nothing more comes out
  }
  if (fd > 0)
    ::close(fd);
  progress.finish();
  if (why.empty() && out.fault.empty() && !decoder->complete())
    why = "the file ends before its packed data does (is it cut short?)";
  const bool ok = why.empty() && out.fault.empty() && out.finish();
  if (!ok) {
    std::cerr << "\n";
    error = "Could not " + std::string(fromInput ? "read " : "unpack ") + what + ": " +
            (why.empty() ? out.fault : why);
    return false;
  }
  std::cerr << (out.existed() ? target + " holds that text already" : std::string("done")) << std::endl;
  return true;
}

}  // namespace Trovik::Pgn
