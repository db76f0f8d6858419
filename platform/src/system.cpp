// Last error, run-time libraries, loaded-module probe, files, profile files, the user's hooks.
#include "tvx/system.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace tvx::plat {
namespace {

// Kept per thread, so another thread's failure never overwrites this one's. It reads 0 until set.
thread_local uint32_t tlsLastError = 0;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// All process-wide state sits behind the one mutex m: library search folders, registered modules
// and the three user hooks.
struct Globals {
  std::mutex m;
  std::vector<std::string> searchDirs;
  std::vector<LoadedModule> modules;
  MessageBoxHook messageBox;
  KeyStateHook keyState;
  SendInputHook sendInput;
};
Globals& globals() {
  // Allocated once and never deleted, so the globals stay usable from code that runs during static
  // destruction at exit.
  static Globals* g = new Globals;
  return *g;
}

}  // namespace

uint32_t lastError() { return tlsLastError; }
void setLastError(uint32_t code) { tlsLastError = code; }

// ---- libraries ----
std::string nativeLibraryName(const std::string& bareName) {
  // For example, "C:\bin\Foo.DLL" gives "foo" and then "libfoo.so", while "Bar.so" is returned as
  // "bar.so". The result is always lower case.
  std::string base = bareName;
  size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::string low = lower(base);
  if (low.size() > 4 && low.compare(low.size() - 4, 4, ".dll") == 0) low.resize(low.size() - 4);
  if (low.size() > 3 && low.compare(low.size() - 3, 3, ".so") == 0) return low;
  return "lib" + low + ".so";
}

void addLibrarySearchDir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(globals().m);
  globals().searchDirs.push_back(dir);
}

void clearLibrarySearchDirs() {
  std::lock_guard<std::mutex> lock(globals().m);
  globals().searchDirs.clear();
}

LibraryHandle loadLibrary(const std::string& bareName) {
  std::string name = nativeLibraryName(bareName);
  std::vector<std::string> dirs;
  {
    std::lock_guard<std::mutex> lock(globals().m);
    // Copied so that dlopen, which may run library constructors, is called without the lock held.
    dirs = globals().searchDirs;
  }
  for (const auto& dir : dirs) {
    std::string path = dir + "/" + name;
    // A folder without a readable file of that name is skipped. A readable file that dlopen
    // refuses moves on to the next folder.
    if (access(path.c_str(), R_OK) != 0) continue;
    if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  }
  // The bare name falls back to the dynamic loader's own search. The error code is set only when
  // everything fails, and success leaves it unchanged.
  if (void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  setLastError(kErrorModNotFound);
  return nullptr;
}

void* getProcAddress(LibraryHandle lib, const char* name) {
  void* p = lib ? dlsym(lib, name) : nullptr;
  // A null lib also sets the error.
  if (!p) setLastError(kErrorProcNotFound);
  return p;
}

// ---- loaded modules ----
void registerLoadedModule(const LoadedModule& module) {
  std::lock_guard<std::mutex> lock(globals().m);
  globals().modules.push_back(module);
}

void clearLoadedModules() {
  std::lock_guard<std::mutex> lock(globals().m);
  globals().modules.clear();
}

// Names match case-insensitively. The pointer stays valid only until the next registerLoadedModule
// or clearLoadedModules, which can move or free the entries.
const LoadedModule* getModuleHandle(const std::string& name) {
  std::lock_guard<std::mutex> lock(globals().m);
  for (const auto& m : globals().modules)
    if (lower(m.name) == lower(name)) return &m;
  return nullptr;
}

bool moduleExportsOrdinal(const LoadedModule* module, uint32_t ordinal) {
  return module &&
         std::find(module->ordinals.begin(), module->ordinals.end(), ordinal) != module->ordinals.end();
}

void* moduleExport(const LoadedModule* module, const char* name) {
  if (!module) return nullptr;
  for (const auto& [n, p] : module->exports)
    if (n == name) return p;
  return nullptr;
}

// ---- files and folders ----
std::string nativePath(const std::string& windowsPath) {
  std::string p = windowsPath;
  // Only separators change, so "C:\data\x" becomes "C:/data/x".
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

std::string appDataFolder() {
  if (const char* v = std::getenv("TVX_APPDATA"); v && *v) return v;
  if (const char* v = std::getenv("XDG_DATA_HOME"); v && *v) return v;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
  return ".";
}

bool folderExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createFolders(const std::string& path) {
  std::error_code ignored;  // the answer is whether the folder is there now
  std::filesystem::create_directories(path, ignored);
  // A folder that already existed counts as success.
  return folderExists(path);
}

// ---- profile files ----
namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Lines without their ending; *crlf tells whether the file ends its first line with CR LF.
bool readLines(const std::string& path, std::vector<std::string>& lines, bool* crlf = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  bool first = true;
  // getline drops the LF and a trailing CR is removed here, so LF and CRLF files read alike. *crlf
  // follows the first line only, and an empty file leaves it untouched.
  while (std::getline(in, line)) {
    bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    if (first && crlf) *crlf = cr;
    first = false;
    lines.push_back(line);
  }
  return true;
}

bool isSection(const std::string& line, std::string* name) {
  std::string t = trim(line);
  // A header is a trimmed "[...]" line whose name is trimmed too, so "[ Main ]" names "Main".
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  if (name) *name = trim(t.substr(1, t.size() - 2));
  return true;
}

bool splitKey(const std::string& line, std::string& key, std::string& value) {
  // Splits at the first '=', so a value may itself contain '='.
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = trim(line.substr(0, eq));
  value = trim(line.substr(eq + 1));
  return true;
}

}  // namespace

std::string getProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue, const std::string& path) {
  std::vector<std::string> lines;
  if (!readLines(path, lines)) return defaultValue;
  bool inSection = false;
  for (const auto& line : lines) {
    std::string name;
    if (isSection(line, &name)) {
      // Sections and keys compare case-insensitively. The first matching key wins, and a section
      // repeated later is searched again.
      inSection = lower(name) == lower(section);
      continue;
    }
    std::string k, v;
    if (inSection && splitKey(line, k, v) && lower(k) == lower(key)) return v;
  }
  return defaultValue;
}

int32_t getProfileInt(const std::string& section, const std::string& key, int32_t defaultValue,
                      const std::string& path) {
  // Passed as the default, so getting it back means the key is absent. An empty value still reads
  // 0, not the default.
  const std::string missing = "\x01missing";
  std::string v = getProfileString(section, key, missing, path);
  if (v == missing) return defaultValue;
  // Leading sign and digits, like the system call; anything else reads 0.
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  int64_t n = 0;
  while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) {
    n = n * 10 + (v[i++] - '0');
    // Clamping at 0xFFFFFFFF prevents overflow. After the casts, "4294967295" and "99999999999"
    // both read -1, "-5" reads -5 and "12ab" reads 12.
    if (n > 0xFFFFFFFFll) n = 0xFFFFFFFFll;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(negative ? -n : n));
}

bool writeProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& path, std::string* failure) {
  auto fail = [&](int error) {
    if (failure) *failure = std::strerror(error);
    return false;
  };
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  // Only the folder must exist; the file itself may be missing.
  if (!folderExists(folder)) return fail(ENOENT);
  std::vector<std::string> lines;
  // readLines leaves this true when the file is missing or empty.
  bool crlf = true;  // a new file gets the system's own line ending
  readLines(path, lines, &crlf);
  bool inSection = false, written = false;
  // Set one past the matching section's last non-blank line. A new key lands after the existing
  // keys and before any trailing blank lines.
  int sectionEnd = -1;
  for (size_t i = 0; i < lines.size() && !written; ++i) {
    std::string name;
    if (isSection(lines[i], &name)) {
      // The next header after the matching section ends the search.
      if (inSection) break;
      inSection = lower(name) == lower(section);
      if (inSection) sectionEnd = static_cast<int>(i) + 1;
      continue;
    }
    std::string k, v;
    if (inSection) {
      if (!trim(lines[i]).empty()) sectionEnd = static_cast<int>(i) + 1;
      if (splitKey(lines[i], k, v) && lower(k) == lower(key)) {
        if (v == value) return true;  // unchanged: the file stays as it is, byte for byte
        // The key keeps its spelling, but spaces around '=' and the old value are dropped.
        lines[i] = k + "=" + value;
        written = true;
      }
    }
  }
  if (!written) {
    // Without a matching section, the header and key are appended at the end.
    if (sectionEnd < 0) {
      lines.push_back("[" + section + "]");
      lines.push_back(key + "=" + value);
    } else {
      lines.insert(lines.begin() + sectionEnd, key + "=" + value);
    }
  }
  // Write beside, then rename over: the old file stays whole until the new one is complete.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail(errno);
    // Every line, the last included, gets the chosen ending.
    for (const auto& l : lines) out << l << (crlf ? "\r\n" : "\n");
    out.flush();
    if (!out) {
      int error = errno;
      std::remove(tmp.c_str());
      return fail(error);
    }
  }
  // The temporary file sits beside the target, so rename replaces it within one filesystem.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    int error = errno;
    std::remove(tmp.c_str());
    return fail(error);
  }
  return true;
}

// ---- the user ----
void setMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lock(globals().m);
  globals().messageBox = std::move(hook);
}

int messageBox(const std::string& caption, const std::string& text, uint32_t flags) {
  MessageBoxHook hook;
  {
    std::lock_guard<std::mutex> lock(globals().m);
    // The hook is copied under the lock and called without it, so it may call the setters without
    // deadlocking.
    hook = globals().messageBox;
  }
  if (hook) return hook(caption, text, flags);
  std::fprintf(stderr, "[message box] %s: %s\n", caption.c_str(), text.c_str());
  // With no hook, the message goes to stderr and the answer is OK.
  return kIdOk;
}

void setKeyStateHook(KeyStateHook hook) {
  std::lock_guard<std::mutex> lock(globals().m);
  globals().keyState = std::move(hook);
}

int16_t getKeyState(int virtualKey) {
  KeyStateHook hook;
  {
    std::lock_guard<std::mutex> lock(globals().m);
    hook = globals().keyState;
  }
  // With no hook, every key reads 0.
  return hook ? hook(virtualKey) : 0;
}

void setSendInputHook(SendInputHook hook) {
  std::lock_guard<std::mutex> lock(globals().m);
  globals().sendInput = std::move(hook);
}

uint32_t sendInput(const std::vector<KeyInput>& inputs) {
  SendInputHook hook;
  {
    std::lock_guard<std::mutex> lock(globals().m);
    hook = globals().sendInput;
  }
  if (!hook) return 0;
  hook(inputs);
  // Reports every input as sent, whatever the hook did with them. With no hook it reports 0.
  return static_cast<uint32_t>(inputs.size());
}

OsVersion osVersion() {
  OsVersion v;
  struct utsname u {};
  if (uname(&u) == 0) {
    v.name = u.sysname;
    v.release = u.release;
    // Unmatched fields keep OsVersion's defaults, so "6.1.0-13-amd64" gives 6, 1 and 0.
    std::sscanf(u.release, "%u.%u.%u", &v.major, &v.minor, &v.build);
  }
  std::vector<std::string> lines;
  if (readLines("/etc/os-release", lines)) {
    for (const auto& l : lines) {
      // The last PRETTY_NAME line wins. Surrounding double quotes are removed, but escapes are
      // left as they are.
      if (l.rfind("PRETTY_NAME=", 0) == 0) {
        std::string p = l.substr(12);
        if (p.size() >= 2 && p.front() == '"' && p.back() == '"') p = p.substr(1, p.size() - 2);
        v.prettyName = p;
      }
    }
  }
  return v;
}

}  // namespace tvx::plat
