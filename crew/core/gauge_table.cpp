// The crew module's nine gauges and the exported Linkage record the simulator reads.
#include "crew/audio/audio.h"
#include "crew/core/key_events.h"
#include "crew/core/module.h"
#include "crew/panels/panels.h"

namespace tvx::crew {
namespace {

constexpr uint32_t kIconMouseFlags = 0xE1040000u;
const sdk::MouseArea kIconAreas[] = {{0, 0, 91, 62, sdk::kCursorHand, kIconMouseFlags, iconMouse}};

// Every gauge gets the same fixed header values; only name, bitmap, size, callback and panel parts
// differ.
sdk::Gauge makeGauge(const char* name, uint32_t bitmap, int32_t w, int32_t h, sdk::GaugeCallback cb,
                     PanelGaugeParts parts) {
  return sdk::Gauge{800,
                    name,
                    100,
                    bitmap,
                    w,
                    h,
                    0x83,
                    cb,
                    parts.areas,
                    parts.areaCount,
                    parts.elements,
                    parts.elementCount};
}

// Empty parts give the gauge no mouse areas and no elements.
sdk::Gauge gAudio = makeGauge("Tarvex_Audio", 4352, 47, 47, audioGaugeCallback, {});
// One 91 by 62 mouse area, handled by iconMouse.
sdk::Gauge gIcon = makeGauge("Tarvex_Icon", 4368, 47, 47, iconGaugeCallback, {kIconAreas, 1, nullptr, 0});
sdk::Gauge gMainPanel = makeGauge("Tarvex_MainPanel", 4401, 740, 57, mainPanelCallback, mainPanelParts());
sdk::Gauge gVoiceMain = makeGauge("Tarvex_VoiceMain", 4448, 47, 47, voiceMainCallback, {});
sdk::Gauge gPreflight = makeGauge("Tarvex_Preflight", 4464, 866, 62, preflightCallback, preflightParts());
sdk::Gauge gAudioSetup = makeGauge("Tarvex_AudioSetup", 4608, 866, 66, audioSetupCallback, audioSetupParts());
sdk::Gauge gPushback = makeGauge("Tarvex_Pushback", 4656, 866, 62, pushbackCallback, pushbackParts());
sdk::Gauge gFlightData = makeGauge("Tarvex_FlightData", 4704, 866, 76, flightDataCallback, flightDataParts());
sdk::Gauge gPanelSwitcher =
    makeGauge("Tarvex_PanelSwitcher", 4864, 600, 57, panelSwitcherCallback, panelSwitcherParts());

// The simulator calls these through Linkage at module load and unload.
void init() { moduleInit(); }
void deinit() { moduleDeinit(); }

}  // namespace

sdk::Linkage& linkage();

}  // namespace tvx::crew

extern "C" {
// C linkage and default visibility keep the symbol findable by its plain name; the gauge list ends
// with nullptr.
__attribute__((visibility("default"))) tvx::sdk::Linkage Linkage = {
    0x13,
    tvx::crew::init,
    tvx::crew::deinit,
    0,
    0,
    0x900,
    {&tvx::crew::gAudio, &tvx::crew::gIcon, &tvx::crew::gMainPanel, &tvx::crew::gVoiceMain,
     &tvx::crew::gPreflight, &tvx::crew::gAudioSetup, &tvx::crew::gPushback, &tvx::crew::gFlightData,
     &tvx::crew::gPanelSwitcher, nullptr},
};
}

// Gives namespaced code a reference to the exported record.
tvx::sdk::Linkage& tvx::crew::linkage() { return ::Linkage; }
