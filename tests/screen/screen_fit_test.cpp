// The programmer window on the screens where it is tightest: a 1920×1080 desktop at 144 dpi and
// a 1366×768 laptop with a panel. The offscreen platform takes its screens from a file named when
// the application starts, so each screen is a run of this program of its own: --screen=NAME.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest/QTest>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/siren_programmer_dlg.h"
#include "app/slot_controls.h"
#include "dialog_template.h"
#include "support/scripted_prompter.h"
#include "support/temp_dir.h"
#include "support/window_environment.h"
#include "ui/qt/art.h"

using namespace res::programmer;

namespace {

// A screen in device pixels, as its owner would describe it. The offscreen platform has no panel:
// its screen is made as large as the work area the panel leaves.
struct ScreenCase {
  const char* name;
  int width;
  int height;
  int dpi;
  int panel;  // px taken at the bottom by the desktop's panel
};
constexpr ScreenCase kScreens[] = {
    {"hidpi", 1920, 1080, 144, 0},
    {"laptop", 1366, 768, 96, 40},
};
const ScreenCase* screenCase = &kScreens[0];

constexpr double kBaseDpi = 96;

class WindowOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<CSirenProgrammerDlg>(
        nullptr, testing_support::WindowEnvironment(dir, &prompter));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    screen = window->screen();
    // Qt scales by the screen's dpi as on X11, so the window sees the screen in logical pixels.
    const double ratio = screenCase->dpi / kBaseDpi;
    ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), ratio);
    const QSize devicePixels(screenCase->width, screenCase->height - screenCase->panel);
    ASSERT_EQ(screen->availableGeometry().size(),
              QSize(std::lround(devicePixels.width() / ratio),
                    std::lround(devicePixels.height() / ratio)));
  }

  testing_support::TempDir dir;
  testing_support::ScriptedPrompter prompter;
  std::unique_ptr<CSirenProgrammerDlg> window;
  QScreen* screen = nullptr;
};

// The window with its frame fits the work area, and the scroll area brings every control into
// view: the status line, the buttons and the pictures at the bottom right included.
TEST_F(WindowOnScreen, FitsAndScrollsToEveryControl) {
  const QSize room = screen->availableGeometry().size();
  const QSize framed = window->size() + CSirenProgrammerDlg::kWindowFrameAllowance;
  ASSERT_GT(window->sizeHint().height() + CSirenProgrammerDlg::kWindowFrameAllowance.height(),
            room.height())
      << "the whole window must outgrow this screen for the test to mean anything";
  EXPECT_LE(framed.width(), room.width());
  EXPECT_LE(framed.height(), room.height());

  auto* scroller = window->findChild<QScrollArea*>();
  ASSERT_NE(scroller, nullptr);
  EXPECT_TRUE(scroller->verticalScrollBar()->isVisible()) << "a user scrolls with the bar";
  const int clientAndBar = scroller->widget()->width() + scroller->verticalScrollBar()->width();
  ASSERT_LE(clientAndBar + CSirenProgrammerDlg::kWindowFrameAllowance.width(), room.width());
  EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible()) << "room to spare, no sideways scroll";
  for (const auto& c : res::kProgrammerDialog.controls) {
    if (c.id == res::kNoId) continue;
    QWidget* control = window->control(c.id);
    scroller->ensureWidgetVisible(control, 0, 0);
    const QRect shown(control->mapTo(scroller->viewport(), QPoint(0, 0)), control->size());
    EXPECT_TRUE(scroller->viewport()->rect().contains(shown)) << c.id;
  }
  for (const int id : {kFirmwareLine, kUsbConnection, kFlashStatus, kFlashId}) {
    EXPECT_TRUE(window->control(id)->isVisibleTo(window.get())) << "the status line, " << id;
  }
}

// Shown, the window's frame, title bar included, lies on the work area: where Qt places it, and
// where a window manager put the window with its title bar above the screen.
TEST_F(WindowOnScreen, FrameIsOnTheWorkArea) {
  ASSERT_FALSE(window->windowHandle()->frameMargins().isNull())
      << "the platform frames the window, so the frame is more than the window";
  EXPECT_TRUE(screen->availableGeometry().contains(window->frameGeometry()));

  CSirenProgrammerDlg placed(nullptr, testing_support::WindowEnvironment(dir, &prompter));
  placed.move(0, -30);
  placed.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&placed));
  EXPECT_TRUE(screen->availableGeometry().contains(placed.frameGeometry()))
      << "frame at y = " << placed.frameGeometry().y();
}

// Above one device pixel per pixel the pictures carry twice their pixels, in the same room.
TEST_F(WindowOnScreen, PicturesHaveThePixelsOfTheScreen) {
  const qreal expected = screen->devicePixelRatio() > 1 ? 2 : 1;
  const std::pair<int, const char*> pictures[] = {
      {1076, "logo"}, {kFirmwareBanner, "firmware-banner"}, {kDipBadge, "dip-badge"}};
  for (const auto& [id, name] : pictures) {
    const QPixmap shown = qobject_cast<QLabel*>(window->control(id))->pixmap();
    const QPixmap plain = ui::ArtImage(name, 1);
    EXPECT_EQ(shown.devicePixelRatio(), expected) << name;
    EXPECT_EQ(shown.width(), plain.width() * expected) << name;
    EXPECT_EQ(shown.height(), plain.height() * expected) << name;
    EXPECT_EQ(shown.deviceIndependentSize(), QSizeF(plain.size())) << name;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--screen=", 9) != 0) continue;
    screenCase = nullptr;
    for (const ScreenCase& screen : kScreens) {
      if (std::strcmp(argv[i] + 9, screen.name) == 0) screenCase = &screen;
    }
  }
  if (screenCase == nullptr) {
    std::fprintf(stderr, "usage: screen_tests [--screen=hidpi|laptop] [gtest options]\n");
    return 2;
  }
  // Settings and work files in a fresh folder, never in the real home folder.
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache"));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
  qunsetenv("HALVON_CABLE");
  // Nothing from the caller's environment may scale on top of the described screen.
  for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI",
                           "QT_ENABLE_HIGHDPI_SCALING", "QT_USE_PHYSICAL_DPI"}) {
    qunsetenv(name);
  }
  // The platform's own ratio stays 1; Qt derives 1.5 from the dpi, as it does from Xft.dpi on X11.
  const QString configPath = home.path() + QStringLiteral("/screens.json");
  QFile config(configPath);
  if (!config.open(QIODevice::WriteOnly)) return 1;
  config.write(
      QStringLiteral(R"({"screens": [{"name": "%1", "x": 0, "y": 0, "width": %2, )"
                     R"("height": %3, "logicalDpi": %4, "logicalBaseDpi": %5, "dpr": 1}]})")
          .arg(QString::fromLatin1(screenCase->name))
          .arg(screenCase->width)
          .arg(screenCase->height - screenCase->panel)
          .arg(screenCase->dpi)
          .arg(kBaseDpi)
          .toUtf8());
  config.close();
  qputenv("QT_QPA_PLATFORM",
          QFile::encodeName(QStringLiteral("offscreen:configfile=") + configPath));
  QApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QString::fromLatin1(CSirenProgrammerApp::kOrganization));
  QCoreApplication::setApplicationName(QString::fromLatin1(CSirenProgrammerApp::kApplicationName));
  return RUN_ALL_TESTS();
}
