// The panel bitmaps against the gauge and element tables, the compositor, PNG files, and the live
// web view.
#include "panel-art/panel_art.h"

#include <cstdio>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "panel-art/live_view.h"
#include "tests/panels/panel_test_support.h"

namespace sdk = tvx::sdk;
namespace test = tvx::test;
namespace art = tvx::panelart;
using namespace tvx::crew;

namespace {

// Walks linkage().gauges up to the first null entry. For each gauge it checks that the background
// and every element bitmap are as large as the table says, and that each element fits inside its
// gauge.
TEST(PanelBitmaps, EveryGaugeAndElementHasItsBitmapAtItsSize) {
  int gauges = 0;
  for (sdk::Gauge* g : linkage().gauges) {
    if (!g) break;
    ++gauges;
    int32_t w = 0, h = 0;
    // ASSERT stops at the first id that panelBitmapSize does not know, because every size check
    // after it would compare against zeros.
    ASSERT_TRUE(art::panelBitmapSize(g->backgroundBitmap, &w, &h)) << g->name;
    EXPECT_EQ(w, g->width) << g->name;
    EXPECT_EQ(h, g->height) << g->name;
    for (int i = 0; i < g->elementCount; ++i) {
      const sdk::Element& e = g->elements[i];
      ASSERT_TRUE(art::panelBitmapSize(e.bitmapId, &w, &h)) << g->name << " element " << i;
      EXPECT_EQ(w, e.width) << g->name << " element " << i;
      EXPECT_EQ(h, e.height) << g->name << " element " << i;
      // The right and bottom edges must stay inside the gauge: an element at x 100 and 232 wide
      // needs a gauge at least 332 wide.
      EXPECT_LE(e.x + e.width, g->width) << g->name << " element " << i;
      EXPECT_LE(e.y + e.height, g->height) << g->name << " element " << i;
    }
  }
  // Counts only the gauges before the null entry that ends the list.
  EXPECT_EQ(gauges, 9);
}

TEST(PanelBitmaps, LoadDrawsEveryIdOnceAndRejectsUnknownIds) {
  // For every known id, the loaded image must match the size the table reports, and its pixel
  // buffer must hold exactly stride × height entries.
  for (uint32_t id : art::panelBitmapIds()) {
    art::Image image;
    ASSERT_TRUE(art::loadPanelBitmap(id, &image)) << id;
    int32_t w = 0, h = 0;
    art::panelBitmapSize(id, &w, &h);
    EXPECT_EQ(image.width, w);
    EXPECT_EQ(image.height, h);
    EXPECT_EQ(image.pixels.size(), static_cast<size_t>(image.stride) * h);
  }
  art::Image image;
  // 1234 is not among the panel ids, so loading it must fail.
  EXPECT_FALSE(art::loadPanelBitmap(1234, &image));
  // Backgrounds are opaque; the fields overlays are clear where nothing is drawn.
  ASSERT_TRUE(art::loadPanelBitmap(4401, &image));
  // Shifting the packed pixel right by 24 leaves the alpha byte, so 0xFF means fully opaque.
  EXPECT_EQ(image.pixel(3, 3) >> 24, 0xFFu);
  ASSERT_TRUE(art::loadPanelBitmap(4466, &image));
  // A pixel value of 0 is transparent black: nothing is drawn there.
  EXPECT_EQ(image.pixel(100, 30), 0u);
  // The lit background differs from the plain one (its lettering glows).
  art::Image plain, lit;
  ASSERT_TRUE(art::loadPanelBitmap(4401, &plain));
  ASSERT_TRUE(art::loadPanelBitmap(4402, &lit));
  // With tolerance 0, the returned worst difference must exceed 20 somewhere, so the two images
  // are not near-copies.
  EXPECT_GT(art::compareImages(plain, lit, 0), 20);
}

TEST(PanelCompose, HiddenElementsAndClosedWindowsShowTheirBitmaps) {
  sdk::Element elements[] = {
      {4404, 10, 10, 17, 17, false, false, nullptr},  // a light, hidden
      {4403, 100, 20, 232, 25, true, true, nullptr},  // a drawable window without a surface
  };
  // A 740 by 57 gauge over background 4401 with the two elements above; the scaled render at the
  // end doubles this size.
  sdk::Gauge g{800, "test", 100, 4401, 740, 57, 0x83, nullptr, nullptr, 0, elements, 2};
  art::Image background, composed;
  ASSERT_TRUE(art::loadPanelBitmap(4401, &background));
  ASSERT_TRUE(art::composeGauge(g, &composed));
  // (18,18) lies inside the light's 10..27 square, so while the light is hidden the background
  // shows through there.
  EXPECT_EQ(composed.pixel(18, 18), background.pixel(18, 18));  // hidden light: background
  // (200,30) lies inside the window's rectangle (x 100..332, y 20..45). With no surface, the
  // window's own bitmap is drawn, and that is opaque black.
  EXPECT_EQ(composed.pixel(200, 30), 0xFF000000u);              // the window's black bitmap
  elements[0].visible = true;
  ASSERT_TRUE(art::composeGauge(g, &composed));
  // Once the light is visible, its bitmap covers (18,18).
  EXPECT_NE(composed.pixel(18, 18), background.pixel(18, 18));

  // A lent surface replaces the bitmap, scaled into the element's place.
  art::LentSurfaces lent;
  // Attaching at scale 2.0 gives each element a surface twice its size, so the 232-wide window
  // gets a surface 464 wide.
  lent.attach(g, 2.0);
  ASSERT_NE(elements[1].surface, nullptr);
  EXPECT_EQ(elements[1].surface->width, 464);
  // imageFor hands out a const image. The test writes through it to play the part of the panel
  // drawing into its surface.
  art::Image* window = const_cast<art::Image*>(lent.imageFor(&elements[1]));
  // Filling every byte with 0xFF sets all four channels, so each pixel reads 0xFFFFFFFF.
  std::fill(window->pixels.begin(), window->pixels.end(), 0xFF);  // opaque white
  ASSERT_TRUE(art::composeGauge(g, &composed));
  // The 464-wide surface is scaled back into the window's 232 by 25 place, so the point inside it
  // comes out white.
  EXPECT_EQ(composed.pixel(200, 30), 0xFFFFFFFFu);
  lent.detach();
  // detach clears the surface pointer that attach set on the element.
  EXPECT_EQ(elements[1].surface, nullptr);

  art::Image twice;
  // The scale argument multiplies the output size: 740 × 2 = 1480 and 57 × 2 = 114.
  ASSERT_TRUE(art::composeGauge(g, &twice, 2.0));
  EXPECT_EQ(twice.width, 1480);
  EXPECT_EQ(twice.height, 114);
}

TEST(PanelCompose, PngRoundTripAndBadFiles) {
  art::Image image, back;
  ASSERT_TRUE(art::loadPanelBitmap(4404, &image));
  std::string path = ::testing::TempDir() + "tvx-light.png";
  ASSERT_TRUE(art::writePng(image, path.c_str()));
  ASSERT_TRUE(art::readPng(path.c_str(), &back));
  // Tolerance 0 and a result of 0 together mean every pixel survived the write and the read
  // unchanged.
  EXPECT_EQ(art::compareImages(image, back, 0), 0);
  std::remove(path.c_str());

  std::string junk = ::testing::TempDir() + "tvx-junk.png";
  // A file with a .png name but text inside must be rejected by readPng.
  FILE* f = std::fopen(junk.c_str(), "w");
  std::fputs("not a png", f);
  std::fclose(f);
  EXPECT_FALSE(art::readPng(junk.c_str(), &back));
  // Paths in a missing directory make both reading and writing fail instead of throwing.
  EXPECT_FALSE(art::readPng("/nonexistent/x.png", &back));
  EXPECT_FALSE(art::writePng(image, "/nonexistent/dir/x.png"));
  std::remove(junk.c_str());

  art::Image other;
  ASSERT_TRUE(art::loadPanelBitmap(4401, &other));
  // The light and the background differ in size, and a size mismatch makes compareImages return
  // -1.
  EXPECT_EQ(art::compareImages(image, other, 0), -1);
}

TEST(PanelCompose, RenderGaugePngWritesTheComposedGauge) {
  sdk::Gauge* g = test::gaugeNamed("Tarvex_PanelSwitcher");
  ASSERT_NE(g, nullptr);
  std::string path = ::testing::TempDir() + "tvx-switcher.png";
  // The file on disk is expected to equal bitmap 4864 pixel for pixel.
  ASSERT_TRUE(art::renderGaugePng(*g, path.c_str()));
  art::Image back, bitmap;
  ASSERT_TRUE(art::readPng(path.c_str(), &back));
  ASSERT_TRUE(art::loadPanelBitmap(4864, &bitmap));
  EXPECT_EQ(art::compareImages(back, bitmap, 0), 0);
  std::remove(path.c_str());
}

// The ground crew's panels (another module's gauges, drawn by the same art): the icon and the
// marshaller panel are opaque where their mouse areas are; so are the indicator frames drawn over
// five of the buttons.
TEST(PanelBitmaps, GroundCrewPanelsAreDrawnAtTheirMouseAreas) {
  struct Case {
    uint32_t id;
    int32_t width, height;
    int x, y;  // a point that must be drawn
  };
  const Case cases[] = {
      {4113, 47, 47, 23, 23},     // Icon
      {4096, 681, 110, 77, 60},   // Marshaller: CHOCKS IN
      {4096, 681, 110, 600, 60},  // LIGHT
      {4112, 681, 110, 524, 60},  // lit: WAVE OFF
  };
  for (const Case& c : cases) {
    art::Image image;
    ASSERT_TRUE(art::loadPanelBitmap(c.id, &image)) << c.id;
    EXPECT_EQ(image.width, c.width) << c.id;
    EXPECT_EQ(image.height, c.height) << c.id;
    // The alpha byte must be 0xFF at each listed point.
    EXPECT_EQ(image.pixel(c.x, c.y) >> 24, 0xFFu) << c.id << " at " << c.x << "," << c.y;
  }
  art::Image frame;
  // The indicator frame is 60 wide and opaque at its centre.
  ASSERT_TRUE(art::loadPanelBitmap(36980, &frame));
  EXPECT_EQ(frame.width, 60);
  EXPECT_EQ(frame.pixel(30, 30) >> 24, 0xFFu);
}

// ---- the live view, over a real local socket ----

// One HTTP exchange with the view; returns the whole response.
std::string http(uint16_t port, const std::string& request) {
  // Opens a fresh loopback TCP connection for each request.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // A refused connection, as happens after stop, returns an empty string, which the last live-view
  // check relies on.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "";
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buf[4096];
  // Reads until recv returns 0 or an error, so this returns only after the view closes the
  // connection.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) response.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return response;
}

std::string postClick(uint16_t port, const std::string& form) {
  // Content-Length is the byte length of the form, which the view needs in order to read the body.
  return http(port,
              "POST /click HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: " +
                  std::to_string(form.size()) + "\r\n\r\n" + form);
}

TEST(LiveView, ServesPageGaugesAndImagesAndQueuesClicksForTheFrame) {
  // The view is run with the platform clock in virtual mode.
  tvx::plat::setTimeMode(tvx::plat::TimeMode::Virtual);
  art::LiveView view;
  std::string error;
  // Port 0 lets the system choose a free port; port() reports the one it bound.
  ASSERT_TRUE(view.start(0, &error)) << error;
  ASSERT_NE(view.port(), 0);
  uint16_t port = view.port();

  EXPECT_NE(http(port, "GET / HTTP/1.1\r\n\r\n").find("Tarvex J41 crew panels"), std::string::npos);
  // Before the first frame the view knows no gauges, so the image request gets 404.
  EXPECT_NE(http(port, "GET /gauge/Tarvex_PanelSwitcher.png HTTP/1.1\r\n\r\n").find("404"),
            std::string::npos);

  sdk::Gauge* switcher = test::gaugeNamed("Tarvex_PanelSwitcher");
  std::vector<std::string> ran;
  // Records each click the view runs. It returns an error text for middle clicks, and the view
  // later shows that text in the gauge list.
  auto click = [&](const std::string& gauge, int x, int y, const std::string& button) {
    ran.push_back(gauge + " " + std::to_string(x) + " " + std::to_string(y) + " " + button);
    return std::string(button == "middle" ? "the area takes no middle click" : "");
  };
  // The frame hands the view its gauge list, with an open flag for each gauge, and the function
  // that runs clicks.
  view.frame({{switcher, false}}, click);

  std::string list = http(port, "GET /gauges HTTP/1.1\r\n\r\n");
  EXPECT_NE(list.find("{\"name\":\"Tarvex_PanelSwitcher\",\"width\":600,\"height\":57,\"open\":false}"),
            std::string::npos)
      << list;
  // The ?t=1 query is accepted and ignored when the gauge is looked up.
  std::string png = http(port, "GET /gauge/Tarvex_PanelSwitcher.png?t=1 HTTP/1.1\r\n\r\n");
  EXPECT_NE(png.find("image/png"), std::string::npos);
  // A PNG body starts with the byte 0x89 followed by "PNG".
  EXPECT_NE(png.find("\x89PNG"), std::string::npos);

  // 202 means the click was queued, not run.
  EXPECT_NE(postClick(port, "gauge=Tarvex_PanelSwitcher&x=60&y=30&button=left").find("202"),
            std::string::npos);
  // %5F decodes to an underscore, so this click reaches the same gauge, as the recorded run below
  // shows.
  EXPECT_NE(postClick(port, "gauge=Tarvex%5FPanelSwitcher&x=5&y=20&button=middle").find("202"),
            std::string::npos);
  // A non-numeric coordinate, or a form without gauge and button, is refused with 400 and never
  // queued.
  EXPECT_NE(postClick(port, "gauge=Tarvex_PanelSwitcher&x=abc&y=1&button=left").find("400"),
            std::string::npos);
  EXPECT_NE(postClick(port, "x=1&y=1").find("400"), std::string::npos);
  EXPECT_NE(http(port, "DELETE /click HTTP/1.1\r\n\r\n").find("404"), std::string::npos);
  EXPECT_NE(http(port, "nonsense\r\n\r\n").find("400"), std::string::npos);
  // Request targets that do not begin with a slash are refused with 400.
  for (const char* target : {"?doc/grammar.json", "*", "http://127.0.0.1/"})
    EXPECT_NE(http(port, std::string("GET ") + target + " HTTP/1.1\r\n\r\n").find("400"), std::string::npos)
        << target;
  // Requests arrive on the view's own thread. Clicks run only inside frame(), on the caller's
  // thread.
  EXPECT_TRUE(ran.empty());  // nothing touches a gauge off the simulator thread
  // Only the two well-formed clicks are waiting.
  EXPECT_EQ(view.pendingClicks(), 2u);

  // The next frame runs the queued clicks in the order they arrived.
  view.frame({{switcher, true}}, click);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0], "Tarvex_PanelSwitcher 60 30 left");
  EXPECT_EQ(ran[1], "Tarvex_PanelSwitcher 5 20 middle");
  EXPECT_NE(http(port, "GET /gauges HTTP/1.1\r\n\r\n").find("the area takes no middle click"),
            std::string::npos);
  view.stop();
  // After stop nothing listens, so the helper's connect fails and it returns an empty string.
  EXPECT_EQ(http(port, "GET / HTTP/1.1\r\n\r\n"), "");
}

TEST(LiveView, BusyPortIsAClearError) {
  art::LiveView first, second;
  std::string error;
  ASSERT_TRUE(first.start(0, &error));
  EXPECT_FALSE(second.start(first.port(), &error));
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(first.port())), std::string::npos) << error;
}

}  // namespace
