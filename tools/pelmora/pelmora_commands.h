// The player's reading of the commands it receives. Everything that arrives by window message is
// outside input: an unknown identifier, a bad length or a clip name that could reach outside the clip
// folder is rejected, never acted on.
#pragma once

#include <cstdint>
#include <string>

namespace tvx::pelmora {

constexpr uint32_t kCommandId = 1;
constexpr size_t kMaxCommandBytes = 128;
constexpr size_t kMaxClipStem = 64;

enum class CommandKind { Open, Close, Quit, Play, Rejected };

struct Command {
  CommandKind kind = CommandKind::Rejected;
  std::string clip;   // Play: the clip file name, "day_chocks_in.wmv"
  std::string error;  // Rejected: why
};

Command parseCommand(uint32_t id, const std::string& data);

// A clip name: lower-case letters, digits and '_' (1 to 64 of them), then ".wmv". No folders, no dots
// beyond the extension, nothing a shell or a path could read as more.
bool validClipName(const std::string& name);

// The bytes as a log can show them: printable ASCII as is, everything else as \xNN; cut at 80 bytes.
std::string printable(const std::string& data);

}  // namespace tvx::pelmora
