// The main panel's update (airports, weather, position, lights) and the panels' drawing: what reaches
// the lent surfaces, and whole panels compared with reference images.
#include <cmath>
#include <cstdlib>
#include <string>

#include "crew/core/module.h"
#include "crew/core/tokens.h"
#include "crew/panels/draw.h"
#include "panel-art/panel_art.h"
#include "tests/panels/panel_test_support.h"

namespace sdk = tvx::sdk;
namespace test = tvx::test;
namespace art = tvx::panelart;
using namespace tvx::crew;

namespace {

// The drawing layer runs for the whole test program, as it does for a loaded module.
class DrawingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(startDrawing());
    createPanelResources();
  }
  void TearDown() override {
    releasePanelResources();
    stopDrawing();
    art::releaseDrawingCaches();  // the test program ends here
  }
};
const auto* const kDrawingEnvironment = ::testing::AddGlobalTestEnvironment(new DrawingEnvironment);

struct Channels {
  int a, r, g, b;
};
Channels channels(uint32_t p) {
  return {int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}

// Brightest red, green and blue in a rectangle of an image.
Channels brightest(const art::Image& img, int x0, int y0, int w, int h) {
  Channels m{0, 0, 0, 0};
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      Channels c = channels(img.pixel(x, y));
      m = {std::max(m.a, c.a), std::max(m.r, c.r), std::max(m.g, c.g), std::max(m.b, c.b)};
    }
  return m;
}

class PanelDrawing : public test::PanelTest {
 protected:
  void SetUp() override {
    test::PanelTest::SetUp();
    crew.brushesStale = 1;  // brushes follow this test's brightness
    mainGauge = test::gaugeNamed("Tarvex_MainPanel");
    ASSERT_NE(mainGauge, nullptr);
    surfaces.attach(*mainGauge);
    window = surfaces.imageFor(&mainGauge->elements[1]);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { surfaces.detach(); }

  void update() { mainPanelCallback(mainGauge, sdk::kPreUpdate, 0); }
  void draw() { mainPanelCallback(mainGauge, sdk::kPreDraw, 0); }

  sdk::Gauge* mainGauge = nullptr;
  art::LentSurfaces surfaces;
  const art::Image* window = nullptr;
};

TEST_F(PanelDrawing, WhiteAndYellowPhaseTexts) {
  draw();  // TURN (V2.2), white
  Channels white = brightest(*window, 0, 0, 200, 25);
  EXPECT_EQ(white.a, 255);
  EXPECT_GT(white.r, 200);
  EXPECT_GT(white.b, 200);
  crew.flightPhase = ENGINE_START;  // yellow
  draw();
  Channels yellow = brightest(*window, 0, 0, 200, 25);
  EXPECT_GT(yellow.r, 200);
  EXPECT_GT(yellow.g, 200);
  EXPECT_EQ(yellow.b, 0);
}

TEST_F(PanelDrawing, UnlistedCombinationLeavesTheWindowBlack) {
  draw();
  crew.flightPhase = 16;
  draw();
  Channels m = brightest(*window, 0, 0, 232, 25);
  EXPECT_EQ(m.r + m.g + m.b, 0);
  EXPECT_EQ(m.a, 255);
}

TEST_F(PanelDrawing, StatusAndLockFieldsInYellow) {
  crew.flightPhase = 16;  // nothing under the fields
  crew.paVolume = 9.0f;
  crew.panelLock = 1;
  draw();
  Channels status = brightest(*window, 216, 0, 16, 13);
  Channels lock = brightest(*window, 216, 13, 16, 12);
  EXPECT_GT(status.r, 150);
  EXPECT_EQ(status.b, 0);
  EXPECT_GT(lock.r, 150);
  EXPECT_EQ(lock.b, 0);
  crew.paVolume = 0.25f;
  crew.panelLock = 0;
  draw();
  Channels empty = brightest(*window, 216, 0, 16, 25);
  EXPECT_EQ(empty.r + empty.g + empty.b, 0);
}

TEST_F(PanelDrawing, Token364AtTwoKeepsTheLastFrame) {
  draw();
  const art::Image before = *window;
  crew.flightPhase = FINAL;
  crew.latchedMute = 1;
  sim.tokens[364] = 2;
  update();
  ASSERT_EQ(crew.token364, 2);
  draw();
  int64_t differing = 0;
  EXPECT_EQ(art::compareImages(before, *window, 0, &differing), 0);
  sim.tokens[364] = 1;
  update();
  draw();
  EXPECT_GT(art::compareImages(before, *window, 0), 0);
}

TEST_F(PanelDrawing, HalfBrightnessMakesWhiteTextHalfTransparentGreyFromTheNextFrame) {
  PanelGaugeParts parts = mainPanelParts();
  draw();
  Channels full = brightest(*window, 0, 0, 200, 25);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(test::click(parts, 2, test::kWheelDown));
  EXPECT_EQ(brightnessLevel(), 127);
  EXPECT_GT(brightest(*window, 0, 0, 200, 25).r, 200);  // nothing changes until drawn
  draw();
  EXPECT_EQ(crew.brushesStale, 0);
  Channels half = brightest(*window, 0, 0, 200, 25);
  // Grey 127 at alpha 127 over the black box: about a quarter of full white.
  EXPECT_GT(full.r, 240);
  EXPECT_NEAR(half.r, 127 * 127 / 255, 4);
  EXPECT_EQ(half.r, half.b);
  EXPECT_EQ(half.a, 255);
}

TEST_F(PanelDrawing, NoSurfaceSkipsTheFrame) {
  surfaces.detach();
  draw();  // nothing to draw into, nothing breaks
  EXPECT_EQ(mainGauge->elements[1].surface, nullptr);
}

// The main panel binds the airports and takes the tracker seed; the update cycle that follows it in
// the frame brings the weather, position and region.
TEST_F(PanelDrawing, UpdateBindsAirportsAndTheCycleReadsWeatherAndFollowsPosition) {
  test::panelExtras().namedTexts["j41_dep_apt"] = "EGLL";
  test::panelExtras().namedTexts["j41_arr_apt"] = "LFPG";
  test::panelExtras().ipcValues = {{0x04CB, 4}, {0x0EA4, 1000}, {0x0EA6, 50000}};
  sim.tokens[tvx::crew::token::kLatitude] = 51.5 / 360.0 * 40007000.0;
  sim.tokens[tvx::crew::token::kLongitude] = -0.45 / 360.0 * 281474976710656.0;
  sim.tokens[tvx::crew::token::kClockSeconds] = 100;
  sim.tokens[tvx::crew::token::kHeading] = 90.2;
  mainPanelCallback(mainGauge, sdk::kPreInitialize, 0);
  update();
  runUpdateCycle();
  EXPECT_TRUE(crew.depAirport.equals("EGLL"));
  EXPECT_TRUE(crew.arrAirport.equals("LFPG"));
  EXPECT_EQ(crew.ipc04CB, 4);
  EXPECT_EQ(crew.ipc0EA4Feet, 3280);
  EXPECT_EQ(crew.ipc0EA6, 50000);
  EXPECT_NEAR(crew.latitudeDeg, 51.5, 1e-6);
  EXPECT_NEAR(crew.longitudeDeg, -0.45, 1e-6);
  EXPECT_EQ(crew.region, 2);
  // The seed used the position as it stood before this update (none yet): 3 + 100 + 90.
  EXPECT_FLOAT_EQ(crew.trackerSeed, 193.0f);

  // Later updates: the seed stays; a vanished airport and a failed IPC batch keep the old values.
  test::panelExtras().namedTexts.erase("j41_dep_apt");
  test::panelExtras().ipcFails = true;
  sim.tokens[tvx::crew::token::kLatitude] = 40.5 / 360.0 * 40007000.0;
  sim.tokens[tvx::crew::token::kLongitude] = 0.0;
  update();
  runUpdateCycle();
  EXPECT_FLOAT_EQ(crew.trackerSeed, 193.0f);
  EXPECT_TRUE(crew.depAirport.equals("EGLL"));
  EXPECT_EQ(crew.ipc0EA4Feet, 3280);
  EXPECT_EQ(crew.region, 1);  // box 4, then box 5
}

TEST_F(PanelDrawing, UnboundAirportsStayEmpty) {
  update();  // no pre-initialise: nothing bound
  EXPECT_TRUE(crew.depAirport.empty());
  EXPECT_TRUE(crew.arrAirport.empty());
}

TEST_F(PanelDrawing, LightsFollowTheirSwitches) {
  sdk::Element* e = mainGauge->elements;
  update();
  // lit background, phase window, VOICE, DSP, HS, FA, CAB, LT
  const bool atLoad[] = {false, true, true, true, false, false, false, false};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(e[i].visible, atLoad[i]) << i;
  crew.panelLightsOn = 1;
  crew.headsetMode = 1;
  crew.cabinCallRequest = 1;
  crew.paVolume = 0.5f;
  crew.voiceRecognitionEnabled = 0;
  update();
  EXPECT_FALSE(e[0].visible);  // token364 is 0: not lit
  EXPECT_FALSE(e[7].visible);
  sim.tokens[364] = 1;
  update();
  const bool lit[] = {true, true, false, true, true, true, true, true};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(e[i].visible, lit[i]) << i;
}

TEST_F(PanelDrawing, PopupLitBackgroundsAndTheTimerLight) {
  sim.tokens[364] = 1;
  crew.panelLightsOn = 1;
  crew.turnaroundTimerRunning = 1;
  for (const char* name : {"Tarvex_Preflight", "Tarvex_AudioSetup", "Tarvex_Pushback", "Tarvex_FlightData"}) {
    sdk::Gauge* g = test::gaugeNamed(name);
    ASSERT_NE(g, nullptr) << name;
    g->callback(g, sdk::kPreUpdate, 0);
    EXPECT_TRUE(g->elements[0].visible) << name;
    EXPECT_EQ(g->elements[0].bitmapId, g->backgroundBitmap + 1) << name;
  }
  EXPECT_TRUE(test::gaugeNamed("Tarvex_Preflight")->elements[1].visible);
}

// ---- whole panels against reference images ----

// References were drawn with the fallback family of a Debian machine without "Arial Narrow".
constexpr const char* kReferenceFamily = "DejaVu Sans";

class PanelSnapshots : public test::PanelTest {
 protected:
  // Updates and draws the gauge, composes it and compares it with reference/<name>.png. With
  // TVX_UPDATE_SNAPSHOTS=1 in the environment the reference is written instead.
  void expectMatches(const char* gaugeName, const char* reference) {
    if (std::string(panelFontFamilyInUse()) != kReferenceFamily)
      GTEST_SKIP() << "panel font is " << panelFontFamilyInUse() << ", references use " << kReferenceFamily;
    sdk::Gauge* g = test::gaugeNamed(gaugeName);
    ASSERT_NE(g, nullptr);
    art::LentSurfaces lent;
    lent.attach(*g);
    crew.brushesStale = 1;
    g->callback(g, sdk::kPreUpdate, 0);
    g->callback(g, sdk::kPreDraw, 0);
    art::Image actual;
    ASSERT_TRUE(art::composeGauge(*g, &actual));
    std::string path = std::string(TVX_PANEL_REFERENCE_DIR) + "/" + reference + ".png";
    const char* update = std::getenv("TVX_UPDATE_SNAPSHOTS");
    if (update && std::string(update) == "1") {
      ASSERT_TRUE(art::writePng(actual, path.c_str())) << path;
      return;
    }
    art::Image expected;
    ASSERT_TRUE(art::readPng(path.c_str(), &expected)) << "missing reference " << path;
    int64_t over = 0;
    int32_t worst = art::compareImages(expected, actual, 24, &over);
    ASSERT_GE(worst, 0) << "size differs from " << path;
    int64_t allowed = static_cast<int64_t>(actual.width) * actual.height / 500;  // 0.2 %
    if (over > allowed) {
      std::string got = std::string(::testing::TempDir()) + reference + "-actual.png";
      art::writePng(actual, got.c_str());
      ADD_FAILURE() << reference << ": " << over << " pixels differ by more than 24 (worst " << worst
                    << "); see " << got;
    }
  }
};

TEST_F(PanelSnapshots, MainPanelLit) {
  sim.tokens[364] = 1;
  crew.panelLightsOn = 1;
  crew.paVolume = 9.0f;
  crew.panelLock = 1;
  crew.cabinCallRequest = 1;
  expectMatches("Tarvex_MainPanel", "main_lit");
}

TEST_F(PanelSnapshots, MainPanelBeforeStartPending) {
  crew.flightPhase = BEFORE_START;
  crew.beforeStartFlowRequest = 1;
  crew.latchedMute = 1;
  crew.headsetMode = 1;
  expectMatches("Tarvex_MainPanel", "main_before_start");
}

TEST_F(PanelSnapshots, PreflightTimerRunning) {
  crew.turnaroundTimerRunning = 1;
  crew.minutesToDeparture = 17;
  expectMatches("Tarvex_Preflight", "preflight_running");
}

TEST_F(PanelSnapshots, AudioSetup) {
  crew.accent = 4;
  crew.volume = 7.75f;
  expectMatches("Tarvex_AudioSetup", "audio_setup");
}

TEST_F(PanelSnapshots, PushbackInMetres) {
  crew.pushbackMetres = 1;
  crew.pushbackTail = 2;
  crew.pushbackAngle = 45;
  expectMatches("Tarvex_Pushback", "pushback_metres");
}

TEST_F(PanelSnapshots, FlightDataNonPrecisionLit) {
  sim.tokens[364] = 1;
  crew.panelLightsOn = 1;
  crew.approachType = 2;
  crew.minimumsAltitude = 1230;
  expectMatches("Tarvex_FlightData", "flight_data_npr_lit");
}

TEST_F(PanelSnapshots, PanelSwitcher) { expectMatches("Tarvex_PanelSwitcher", "switcher"); }

// ---- the drawing layer itself ----

namespace gfx = tvx::crew::gfx;

TEST(GfxLayer, BadSurfacesAndParametersAreRecordedNotFatal) {
  gfx::Graphics g;
  EXPECT_EQ(gfx::createGraphics(nullptr, &g), gfx::Status::InvalidParameter);
  uint8_t pixels[16 * 4 * 4] = {};
  sdk::Surface narrow{16, 4, 8, pixels};  // stride shorter than a row
  EXPECT_EQ(gfx::createGraphics(&narrow, &g), gfx::Status::InvalidParameter);
  EXPECT_EQ(gfx::lastStatus(), gfx::Status::InvalidParameter);
  EXPECT_EQ(gfx::deleteGraphics(&g), gfx::Status::InvalidParameter);
  EXPECT_EQ(gfx::fillRectangle(&g, nullptr, {0, 0, 1, 1}), gfx::Status::InvalidParameter);
  gfx::StringFormat format;
  EXPECT_EQ(gfx::setStringAlignment(&format, gfx::Align::Center), gfx::Status::InvalidParameter);
}

TEST(GfxLayer, UnknownFamilyFallsBackToSansSerif) {
  gfx::Font font;
  ASSERT_EQ(gfx::createFont("No Such Family Anywhere", 12, gfx::FontStyle::Regular, &font), gfx::Status::Ok);
  gfx::Font sans;
  ASSERT_EQ(gfx::createFont("sans-serif", 12, gfx::FontStyle::Regular, &sans), gfx::Status::Ok);
  EXPECT_STREQ(font.family, sans.family);
  EXPECT_FALSE(gfx::familyInstalled("No Such Family Anywhere"));
  EXPECT_GT(font.ascent, 0.5f);
  gfx::deleteFont(&font);
  gfx::deleteFont(&sans);
  EXPECT_EQ(gfx::createFont("sans-serif", 0, gfx::FontStyle::Regular, &font), gfx::Status::InvalidParameter);
}

TEST(GfxLayer, TextThatIsNotUtf8DoesNotSpoilLaterDrawing) {
  art::Image image;
  image.width = 120;
  image.height = 20;
  image.stride = 120 * 4;
  image.pixels.assign(static_cast<size_t>(image.stride) * image.height, 0);
  sdk::Surface s = image.surface();
  gfx::Graphics g;
  ASSERT_EQ(gfx::createGraphics(&s, &g), gfx::Status::Ok);
  gfx::Font font;
  ASSERT_EQ(gfx::createFont("sans-serif", 12, gfx::FontStyle::Regular, &font), gfx::Status::Ok);
  gfx::SolidBrush white, red;
  gfx::createSolidBrush({255, 255, 255, 255}, &white);
  gfx::createSolidBrush({255, 255, 0, 0}, &red);
  gfx::StringFormat format;
  gfx::createStringFormat(&format);
  // A Latin-1 device name: bytes that are not UTF-8.
  EXPECT_EQ(gfx::drawString(&g, "Lautsprecher \xe4\xf6\xfc \xff", &font, {0, 0, 120, 20}, &format, &white),
            gfx::Status::Ok);
  EXPECT_EQ(gfx::fillRectangle(&g, &red, {100, 0, 20, 20}), gfx::Status::Ok);
  gfx::deleteGraphics(&g);
  gfx::deleteFont(&font);
  EXPECT_EQ(image.pixel(110, 10), 0xFFFF0000u);      // the later fill still reached the surface
  EXPECT_GT(brightest(image, 0, 0, 90, 20).r, 100);  // and so did the text
}

}  // namespace
