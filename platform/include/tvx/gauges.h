// The simulator's gauge-module contract, as our host implements it.
//
// A gauge module is a shared library exporting two data symbols:
//   Linkage     - what the module offers: its init/shutdown entries and its gauges;
//   ImportTable - a table the host fills with the simulator's functions before calling moduleInit.
// Both modules of the product (crew and ground crew) speak only this header to the simulator.
#pragma once

#include <cstdint>

namespace tvx::sdk {

// Gauge service ids passed to a gauge callback.
enum Service : int32_t {
  kPreQuery = 0,
  kPostQuery = 1,
  kPreInstall = 2,
  kPostInstall = 3,
  kPreInitialize = 4,
  kPostInitialize = 5,
  kPreUpdate = 6,
  kPostUpdate = 7,
  kPreGenerate = 8,
  kPostGenerate = 9,
  kPreDraw = 10,
  kPostDraw = 11,
  kPreKill = 12,
  kPostKill = 13,
  kConnectToWindow = 14,
  kDisconnect = 15,
};

// Mouse event flags (one bit per kind of event an area accepts / a handler receives).
enum MouseFlag : uint32_t {
  kMouseRightSingle = 0x80000000u,
  kMouseMiddleSingle = 0x40000000u,
  kMouseLeftSingle = 0x20000000u,
  kMouseLeftRelease = 0x01000000u,
  kMouseMoveRepeat = 0x00040000u,
  kMouseLeftRepeat = 0x00010000u,  // held button repeat
  kMouseWheelUp = 0x00002000u,
  kMouseWheelDown = 0x00001000u,
};

enum Cursor : int32_t { kCursorNone = 0, kCursorUpArrow = 1, kCursorHand = 5 };

struct Gauge;

using GaugeCallback = void (*)(Gauge* gauge, int32_t serviceId, uintptr_t extra);
// Called with the area-relative position and the event; returns 0.
using MouseHandler = int32_t (*)(int32_t x, int32_t y, uint32_t mouseFlags);

struct MouseArea {
  int32_t x, y, width, height;  // panel pixels
  int32_t cursor;
  uint32_t acceptedFlags;
  MouseHandler handler;
};

// A 32-bit premultiplied ARGB surface owned by the host, lent to the gauge for drawing.
struct Surface {
  int32_t width = 0, height = 0, stride = 0;
  uint8_t* pixels = nullptr;
};

// A bitmap element placed on a gauge: a light, a lit background, a window the gauge draws into.
struct Element {
  uint32_t bitmapId;
  int32_t x, y, width, height;
  bool drawable;  // the host lends a Surface for it at pre-draw
  // Written by the module, read by the host when it composes the gauge.
  bool visible;
  Surface* surface;  // filled by the host for drawable elements; null when the window is closed
};

struct Gauge {
  int32_t headerVersion;  // 800
  const char* name;
  int32_t widthMm;  // 100
  uint32_t backgroundBitmap;
  int32_t width, height;
  uint32_t imageFlags;  // 0x83
  GaugeCallback callback;
  const MouseArea* mouseAreas;
  int32_t mouseAreaCount;
  Element* elements;
  int32_t elementCount;
};

constexpr int kMaxGauges = 16;

struct Linkage {
  uint32_t moduleId;  // 0x13
  void (*moduleInit)();
  void (*moduleDeinit)();
  uint32_t flags;             // 0
  uint32_t priority;          // 0
  uint32_t version;           // 0x900
  Gauge* gauges[kMaxGauges];  // null-terminated
};

// A token variable record, as lookup_var and initialize_var_by_name fill it.
struct TokenVar {
  int32_t id = 0;
  double value = 0.0;
  const char* text = nullptr;  // named variables that publish text (flight-plan airports)
  void* binding = nullptr;     // host's own
};

using KeyEventHandler = void (*)(uint32_t event, uint32_t value, void* userData);

struct SimFunctions {
  // Returns false on text the host cannot parse; results it does not fill stay as they were.
  bool (*execute_calculator_code)(const char* code, double* fResult, int32_t* iResult, const char** sResult);
  void (*lookup_var)(TokenVar* var);
  void (*initialize_var_by_name)(TokenVar* var, const char* name);
  void (*trigger_key_event)(uint32_t event, uint32_t value);
  int32_t (*is_panel_window_visible_ident)(uint32_t ident);
  bool (*register_key_event_handler)(KeyEventHandler handler, void* userData);
  bool (*unregister_key_event_handler)(KeyEventHandler handler, void* userData);
};

// SimConnect: open with an application name, on-screen text, close. Results are HRESULT-like.
using SimConnectHandle = void*;
struct SimConnectFunctions {
  int32_t (*open)(SimConnectHandle* handle, const char* appName, void* window, uint32_t userEvent,
                  void* eventHandle, uint32_t configIndex);
  int32_t (*text)(SimConnectHandle handle, uint32_t textType, float seconds, uint32_t eventId,
                  uint32_t bufferSize, const char* text);
  int32_t (*close)(SimConnectHandle handle);
};
constexpr int32_t kSOk = 0;
constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);

// The simulator's inter-process data module: queued reads done by one process call.
struct IpcFunctions {
  bool (*open)(uint32_t simulator, uint32_t* result);  // simulator 0 = any
  bool (*read)(uint32_t offset, uint32_t size, void* destination, uint32_t* result);
  bool (*process)(uint32_t* result);
  void (*close)();
};

struct ImportTable {
  uint32_t version;  // 1
  const SimFunctions* sim;
  const SimConnectFunctions* simConnect;
  const IpcFunctions* ipc;
};

}  // namespace tvx::sdk
