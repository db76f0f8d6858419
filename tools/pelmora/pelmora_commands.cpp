/*
 * Checks raw window-message commands and turns them into Command values. parseCommand checks the
 * identifier, length and byte range before matching exact verbs, and sends the clip of a play
 * command through validClipName. A rejected Command carries its reason in error, and printable
 * renders raw bytes for those log messages.
 */
#include "tools/pelmora/pelmora_commands.h"

#include <cstdio>

namespace tvx::pelmora {
namespace {

constexpr const char kPlayPrefix[] = "play:";
constexpr const char kClipExtension[] = ".wmv";

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

Command rejected(std::string why) {
  Command c;
  c.error = std::move(why);
  return c;
}

}  // namespace

bool validClipName(const std::string& name) {
  const size_t ext = sizeof kClipExtension - 1;
  // With ext at 4, names of 5 to 68 bytes pass; "a.wmv" is the shortest.
  if (name.size() <= ext || name.size() > kMaxClipStem + ext) return false;
  if (name.compare(name.size() - ext, ext, kClipExtension) != 0) return false;
  for (size_t i = 0; i < name.size() - ext; ++i) {
    char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

Command parseCommand(uint32_t id, const std::string& data) {
  if (id != kCommandId) return rejected("message identifier " + std::to_string(id) + " is not a command");
  if (data.empty()) return rejected("empty command");
  if (data.size() > kMaxCommandBytes)
    return rejected("command longer than " + std::to_string(kMaxCommandBytes) + " bytes");
  // This excludes space and control bytes; where char is signed, it also excludes every byte from
  // 0x80 up, since those convert to negative values.
  for (char c : data)
    if (c < 0x21 || c > 0x7e) return rejected("command is not plain text");
  Command c;
  // Verbs must match exactly, so "OPEN:" or "open:x" is an unknown command.
  if (data == "open:") {
    c.kind = CommandKind::Open;
  } else if (data == "close:") {
    c.kind = CommandKind::Close;
  } else if (data == "quit:") {
    c.kind = CommandKind::Quit;
  } else if (startsWith(data, kPlayPrefix)) {
    // sizeof counts the terminating zero, so the clip begins right after the five bytes of
    // "play:".
    std::string clip = data.substr(sizeof kPlayPrefix - 1);
    if (!validClipName(clip)) return rejected("not a clip name: " + printable(clip));
    c.kind = CommandKind::Play;
    c.clip = std::move(clip);
  } else {
    return rejected("unknown command");
  }
  return c;
}

std::string printable(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size() && i < 80; ++i) {
    auto u = static_cast<unsigned char>(data[i]);
    // A backslash is escaped too, as \x5C, so every backslash in the output starts an escape.
    if (u >= 0x20 && u < 0x7f && u != '\\') {
      out += static_cast<char>(u);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    }
  }
  if (data.size() > 80) out += "...";
  return out;
}

}  // namespace tvx::pelmora
