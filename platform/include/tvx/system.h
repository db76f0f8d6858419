// The rest of our Win32-shaped layer: last error, libraries by bare name, files and folders,
// profile (INI) files, message boxes, keyboard state and synthesised input, loaded-module probing.
// The host installs the hooks that reach "the user" (message boxes, keyboard); without a host they
// fall back to stderr and an idle keyboard.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tvx::plat {

// ---- last error (per thread), with the Win32 values the crew relies on ----
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorModNotFound = 0x7e;
constexpr uint32_t kErrorProcNotFound = 0x7f;
uint32_t lastError();
void setLastError(uint32_t code);

// ---- run-time libraries ----
// A Windows-style bare name ("TVXAUDIO.dll") maps to "libtvxaudio.so", searched in the folders given
// to addLibrarySearchDir (in order), then by the dynamic loader's own rules. Returns null on failure
// with lastError() kErrorModNotFound.
using LibraryHandle = void*;
std::string nativeLibraryName(const std::string& bareName);
void addLibrarySearchDir(const std::string& dir);
void clearLibrarySearchDirs();
LibraryHandle loadLibrary(const std::string& bareName);
void* getProcAddress(LibraryHandle lib, const char* name);  // null + kErrorProcNotFound if missing

// ---- modules already loaded into the process (the simulator's own DLLs), registered by the host ----
struct LoadedModule {
  std::string name;                // compared without regard to case
  std::vector<uint32_t> ordinals;  // exported ordinals
  std::vector<std::pair<std::string, void*>> exports;
};
void registerLoadedModule(const LoadedModule& module);
void clearLoadedModules();
const LoadedModule* getModuleHandle(const std::string& name);
bool moduleExportsOrdinal(const LoadedModule* module, uint32_t ordinal);
void* moduleExport(const LoadedModule* module, const char* name);

// ---- files and folders ----
// Turns a Windows-style relative or rooted path ("\Tarvex2010\..\x.ini") into a native one.
std::string nativePath(const std::string& windowsPath);
// The per-user roaming application-data folder: $TVX_APPDATA, else $XDG_DATA_HOME, else
// ~/.local/share. Never created here.
std::string appDataFolder();
bool folderExists(const std::string& path);
bool createFolders(const std::string& path);  // like mkdir -p; the host's installer role only

// Profile files. Reads give the default when the file, section or key is missing or the value does
// not start with a number (GetPrivateProfileInt rules: leading digits with optional sign, else 0).
int32_t getProfileInt(const std::string& section, const std::string& key, int32_t defaultValue,
                      const std::string& path);
std::string getProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, const std::string& path);
// Writes one key, keeping the rest of the file and its line ending (CR LF for a new file); a value
// already there leaves the file untouched. Fails (returns false, *failure the system's reason) when the
// folder is missing or the file cannot be replaced. The file is replaced atomically, so a crash
// mid-write never loses what was saved before.
bool writeProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& path, std::string* failure = nullptr);

// ---- the user ----
constexpr uint32_t kMbOk = 0;
constexpr int kIdOk = 1;
using MessageBoxHook =
    std::function<int(const std::string& caption, const std::string& text, uint32_t flags)>;
void setMessageBoxHook(MessageBoxHook hook);
int messageBox(const std::string& caption, const std::string& text, uint32_t flags = kMbOk);

constexpr int kVkControl = 0x11;
using KeyStateHook = std::function<int16_t(int virtualKey)>;
void setKeyStateHook(KeyStateHook hook);
int16_t getKeyState(int virtualKey);  // high bit set while held

struct KeyInput {
  uint16_t virtualKey = 0;
  bool keyUp = false;
};
using SendInputHook = std::function<void(const std::vector<KeyInput>& inputs)>;
void setSendInputHook(SendInputHook hook);
uint32_t sendInput(const std::vector<KeyInput>& inputs);  // returns how many were delivered

// ---- operating system description (for diagnostic logs) ----
struct OsVersion {
  uint32_t major = 0, minor = 0, build = 0;
  std::string name;        // e.g. "Linux"
  std::string release;     // e.g. "6.1.0-18-amd64"
  std::string prettyName;  // from /etc/os-release, e.g. "Debian GNU/Linux 12 (bookworm)"
};
OsVersion osVersion();

}  // namespace tvx::plat
