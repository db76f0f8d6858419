// Windows found by title and copy-data messages, over Unix-domain datagram sockets in one folder.
#include "tvx/copydata.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace tvx::plat {
namespace {

// Every datagram starts with these four bytes, and receive rejects anything that does not.
constexpr char kMagic[4] = {'T', 'V', 'X', 'W'};
// The title and then the data follow the header. Bytes 0-3 hold the magic, 4-7 the id, 8-11 the
// data size and byte 12 the title length. putU32 and getU32 copy in host byte order, so sender and
// receiver must share endianness.
constexpr size_t kHeaderBytes = 4 + 4 + 4 + 1;  // magic, id, data size, sender title length
// This is the largest well-formed datagram and the size of receive's buffer. A longer one is
// caught through MSG_TRUNC's returned length instead of being read.
constexpr size_t kMaxDatagram = kHeaderBytes + kMaxWindowTitle + kMaxCopyDataBytes;

bool isPlainNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A title as a file name: letters, digits, '_' and '-' as they are, every other byte as %XX. '~' is
// always escaped, so it can join a parent's name to a child's.
std::string escapeTitle(const std::string& title) {
  // '%' is itself escaped, as %25, so no two titles map to one file name. For example, "My Win"
  // becomes "My%20Win".
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : title) {
    if (isPlainNameChar(c)) {
      out += c;
    } else {
      auto u = static_cast<unsigned char>(c);
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out;
}

// Builds a path (not abstract) socket address. It refuses an empty path and one that leaves no
// room for the terminating NUL, which the memset has already written.
bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// The folder's safety checks, without creating it.
bool checkFolder(const std::string& folder, std::string* error) {
  struct stat st {};
  // lstat, not stat, so a symbolic link at the folder's path is reported instead of followed.
  if (lstat(folder.c_str(), &st) != 0) {
    if (error) *error = "windows folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  const char* problem = nullptr;
  // The first matching problem is the one reported. Only the owner may write the folder.
  if (S_ISLNK(st.st_mode))
    problem = "is a symbolic link";
  else if (!S_ISDIR(st.st_mode))
    problem = "is not a folder";
  else if (st.st_uid != getuid())
    problem = "belongs to another user";
  else if (st.st_mode & (S_IWGRP | S_IWOTH))
    problem = "may be written by other users";
  if (problem) {
    if (error) *error = "windows folder " + folder + " " + problem;
    return false;
  }
  return true;
}

// True when a receiver is bound at path.
bool windowAlive(const std::string& path) {
  sockaddr_un addr;
  if (!fillAddress(path, addr)) return false;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // connect on a datagram socket succeeds only while some socket is bound there. A socket file
  // left behind by a dead process refuses, so it counts as not alive.
  bool alive = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return alive;
}

WindowRef findAt(const std::string& title, const std::string& fileName) {
  const std::string folder = windowsFolder();
  // The folder is checked on every lookup, so a folder that fails the checks makes every window
  // unfindable.
  if (!checkFolder(folder, nullptr)) return {};
  std::string path = folder + "/" + fileName;
  if (!windowAlive(path)) return {};
  return {title, path};
}

void putU32(std::string& out, uint32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}

uint32_t getU32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

std::string windowsFolder() {
  // TVX_WINDOWS_DIR is used as given. Otherwise XDG_RUNTIME_DIR plus "/tvx-windows" is used, else
  // a /tmp folder named by uid. An empty variable counts as unset.
  if (const char* v = std::getenv("TVX_WINDOWS_DIR"); v && *v) return v;
  if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v) return std::string(v) + "/tvx-windows";
  return "/tmp/tvx-windows-" + std::to_string(getuid());
}

bool prepareWindowsFolder(std::string* error) {
  const std::string folder = windowsFolder();
  // EEXIST is accepted so an existing folder is reused. checkFolder then decides whether it may be
  // used, whoever created it.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create windows folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  return checkFolder(folder, error);
}

bool validWindowTitle(const std::string& title) {
  // A valid title is 1 to kMaxWindowTitle bytes of printable ASCII (0x20 to 0x7e).
  if (title.empty() || title.size() > kMaxWindowTitle) return false;
  for (char c : title)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

WindowRef findWindow(const std::string& title) {
  if (!validWindowTitle(title)) return {};
  return findAt(title, escapeTitle(title));
}

WindowRef findChildWindow(const WindowRef& parent, const std::string& title) {
  if (!parent || !validWindowTitle(parent.title) || !validWindowTitle(title)) return {};
  // The child's file name is the parent's escaped title, '~', then the child's escaped title, so
  // "Main" and "Log" give "Main~Log".
  return findAt(title, escapeTitle(parent.title) + "~" + escapeTitle(title));
}

bool sendCopyData(const WindowRef& target, const WindowRef& sender, uint32_t id, const void* data,
                  size_t size) {
  // Null data is accepted only when size is 0.
  if (!target || size > kMaxCopyDataBytes || (size > 0 && !data)) return false;
  // Without a sender the title length byte is 0, which receive reads as "no sender".
  const std::string senderTitle = sender ? sender.title : std::string();
  if (sender && !validWindowTitle(senderTitle)) return false;
  sockaddr_un addr;
  if (!fillAddress(target.path, addr)) return false;

  std::string datagram(kMagic, sizeof kMagic);
  putU32(datagram, id);
  putU32(datagram, static_cast<uint32_t>(size));
  datagram += static_cast<char>(senderTitle.size());
  datagram += senderTitle;
  if (size > 0) datagram.append(static_cast<const char*>(data), size);

  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // MSG_DONTWAIT makes a full receiver queue fail the send instead of blocking, and MSG_NOSIGNAL
  // suppresses SIGPIPE. Success means the whole datagram went in one call.
  ssize_t n = sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  close(fd);
  return n == static_cast<ssize_t>(datagram.size());
}

std::unique_ptr<CopyDataWindow> CopyDataWindow::create(const std::string& title, const CopyDataWindow* parent,
                                                       std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return std::unique_ptr<CopyDataWindow>();
  };
  if (!validWindowTitle(title))
    return fail("window title \"" + title + "\" is empty, too long or not printable text");
  // prepareWindowsFolder fills *error itself, so fail is not used here.
  if (!prepareWindowsFolder(error)) return nullptr;

  std::string fileName = escapeTitle(title);
  // Built the same way as in findChildWindow, so a child created here is found by that function.
  if (parent) fileName = escapeTitle(parent->title()) + "~" + fileName;
  std::string path = windowsFolder() + "/" + fileName;
  sockaddr_un addr;
  if (!fillAddress(path, addr)) return fail("window path too long: " + path);

  struct stat st {};
  // A non-socket in the way is never removed. A socket still answering means the title is taken. A
  // silent one is unlinked so bind can reuse the name.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail("something that is not a window is in the way: " + path);
    if (windowAlive(path)) return fail("a window titled \"" + title + "\" already exists");
    unlink(path.c_str());  // left behind by a program that died
  }

  // Non-blocking, so receive returns None at once on an empty queue.
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(std::string("cannot create a socket: ") + std::strerror(errno));
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::string why = std::string("cannot create window \"") + title + "\": " + std::strerror(errno);
    close(fd);
    return fail(why);
  }
  // Restricts the socket to its owner, since bind creates it with the umask's mode.
  chmod(path.c_str(), 0600);
  // The destructor uses this inode to tell its own socket from one bound at the same path later.
  // If lstat fails, 0 is stored.
  if (lstat(path.c_str(), &st) != 0) st.st_ino = 0;
  return std::unique_ptr<CopyDataWindow>(new CopyDataWindow(title, path, fd, st.st_ino));
}

CopyDataWindow::~CopyDataWindow() {
  close(fd_);
  // Remove our socket, unless another window has replaced it meanwhile.
  struct stat st {};
  // A socket at path_ with another inode belongs to a later window and is left in place.
  if (lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_) unlink(path_.c_str());
}

CopyDataWindow::Receive CopyDataWindow::receive(CopyDataMessage& out, std::string* error) {
  char buf[kMaxDatagram];
  // MSG_TRUNC makes recv report the datagram's full length even when it overflows buf. Any recv
  // error, an empty queue included, reads as None.
  ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
  if (n < 0) return Receive::None;
  auto malformed = [&](const char* why) {
    if (error) *error = why;
    return Receive::Malformed;
  };
  const auto len = static_cast<size_t>(n);
  if (len > sizeof buf) return malformed("message longer than a copy-data message may be");
  if (len < kHeaderBytes || std::memcmp(buf, kMagic, sizeof kMagic) != 0)
    return malformed("not a copy-data message");
  uint32_t id = getU32(buf + 4);
  uint32_t size = getU32(buf + 8);
  size_t titleLen = static_cast<unsigned char>(buf[12]);
  if (titleLen > kMaxWindowTitle || size > kMaxCopyDataBytes) return malformed("sizes out of range");
  // Title "Main" with 10 data bytes must arrive as exactly 13 + 4 + 10 = 27 bytes.
  if (kHeaderBytes + titleLen + size != len) return malformed("sizes do not match the message length");
  std::string sender(buf + kHeaderBytes, titleLen);
  if (titleLen > 0 && !validWindowTitle(sender)) return malformed("sender title is not printable text");
  // out is written only after every check has passed.
  out.senderTitle = std::move(sender);
  out.id = id;
  out.data.assign(buf + kHeaderBytes + titleLen, size);
  return Receive::Message;
}

}  // namespace tvx::plat
