// Finding a window by its title and sending it a copy-data message, between processes of one user on
// one machine: our stand-in for FindWindow / FindWindowEx and WM_COPYDATA.
//
// A window is a Unix-domain datagram socket in the windows folder, named after its title (escaped into
// a file name): a top-level window "T" is <folder>/T, a child window "C" of "T" is <folder>/T~C. One
// datagram carries one whole message: the sender window's title, the identifier and the data block.
// Sending never blocks: a window that is gone or a full queue loses the message, like a missing window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tvx::plat {

constexpr size_t kMaxWindowTitle = 40;      // bytes, printable ASCII
constexpr size_t kMaxCopyDataBytes = 4096;  // data block of one message

// The folder that holds the windows: $TVX_WINDOWS_DIR, else $XDG_RUNTIME_DIR/tvx-windows, else
// /tmp/tvx-windows-<uid>. Created (mode 0700) on first use; refused when another user owns it, when
// it is a symbolic link or when others may write to it.
std::string windowsFolder();
// Makes sure the folder is usable; false with *error saying why.
bool prepareWindowsFolder(std::string* error);

// A window found by title. Empty (false) when no such window exists.
struct WindowRef {
  std::string title;
  std::string path;  // the window's socket
  explicit operator bool() const { return !path.empty(); }
};

bool validWindowTitle(const std::string& title);
// The top-level window with this title, if a live one exists.
WindowRef findWindow(const std::string& title);
// The child window with this title inside parent, if a live one exists.
WindowRef findChildWindow(const WindowRef& parent, const std::string& title);

// Sends one copy-data message (identifier, size bytes of data) to target, naming sender as the sending
// window (an empty WindowRef: no sender). Returns true when the message was queued for the window.
bool sendCopyData(const WindowRef& target, const WindowRef& sender, uint32_t id, const void* data,
                  size_t size);

struct CopyDataMessage {
  std::string senderTitle;  // empty: no sender window
  uint32_t id = 0;
  std::string data;  // the data block, byte for byte (not terminated by the sender)
};

// A window that receives copy-data messages (the receiving program's side).
class CopyDataWindow {
 public:
  // Creates a top-level window (parent null) or a child of parent. Null, with *error set, when the
  // title is not valid, the folder is unusable or a live window of that title already exists. A
  // window left behind by a program that died is replaced.
  static std::unique_ptr<CopyDataWindow> create(const std::string& title, const CopyDataWindow* parent,
                                                std::string* error);
  ~CopyDataWindow();  // the window goes away
  CopyDataWindow(const CopyDataWindow&) = delete;
  CopyDataWindow& operator=(const CopyDataWindow&) = delete;

  const std::string& title() const { return title_; }
  WindowRef ref() const { return {title_, path_}; }
  int fd() const { return fd_; }  // readable (poll) while a message waits

  enum class Receive { Message, None, Malformed };
  // Takes one waiting message without blocking. Malformed: a datagram that was not a well-formed
  // message; it is dropped and *error says what was wrong.
  Receive receive(CopyDataMessage& out, std::string* error);

 private:
  CopyDataWindow(std::string title, std::string path, int fd, uint64_t inode)
      : title_(std::move(title)), path_(std::move(path)), fd_(fd), inode_(inode) {}
  std::string title_;
  std::string path_;
  int fd_;
  uint64_t inode_;
};

}  // namespace tvx::plat
