/*
 * Checks the progress popup: its layout, the rounded percentage in its caption, how cancelling,
 * modality and Escape act together, and where it appears. A test builds a CProgressWnd over a
 * shown main window, moves it with SetPos and StepIt, and lets queued input through with
 * PumpMessages. MakeModal is the turning point. Before it, a cancelled popup is hidden and can
 * come back; after it, the window is destroyed while the object lives on and keeps the owner's
 * parts disabled until its destructor runs.
 */
#include "ui/qt/progress_wnd.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtTest/QTest>
#include <optional>

#include "ui/qt/qt_prompter.h"

namespace {

using ui::CProgressWnd;

// A shown main window with a client widget and a menu bar, and no stored window position.
class ProgressWnd : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings settings;
    // Popups share the stored place, so one left by an earlier test would move the popup of this
    // one.
    settings.remove(QStringLiteral("Settings/X"));
    settings.remove(QStringLiteral("Settings/Y"));
    owner.setCentralWidget(new QWidget);
    owner.menuBar()->addMenu(QStringLiteral("&File"));
    owner.setGeometry(100, 100, 400, 300);
    owner.show();
  }

  // The parts of the owner that MakeModal disables and the destructor enables again. A QPointer
  // turns null if its widget is deleted first.
  std::vector<QPointer<QWidget>> Parts() { return {owner.centralWidget(), owner.menuBar()}; }

  // Controls are named by number: 10 is Cancel, 11 the status text, 12 the bar. window() must not
  // be null, which rules out calls after a modal popup was cancelled.
  template <typename T>
  static T* Child(const CProgressWnd& progress, const char* id) {
    return progress.window()->findChild<T*>(QString::fromLatin1(id));
  }

  static QString Caption(const CProgressWnd& progress) { return progress.window()->windowTitle(); }

  QMainWindow owner;
};

TEST_F(ProgressWnd, OpensShownWithTheTitleAndLaysOutItsControls) {
  CProgressWnd progress(&owner, "Complete...", false);
  QWidget* wnd = progress.window();
  ASSERT_NE(wnd, nullptr);
  EXPECT_TRUE(wnd->isVisible());
  EXPECT_EQ(wnd->objectName(), "progress");
  EXPECT_EQ(wnd->parentWidget(), &owner);
  EXPECT_EQ(Caption(progress), "Complete...");

  auto* text = Child<QLabel>(progress, "11");
  auto* bar = Child<QProgressBar>(progress, "12");
  auto* cancel = Child<QPushButton>(progress, "10");
  ASSERT_TRUE(text && bar && cancel);
  EXPECT_EQ(text->text(), "");
  EXPECT_EQ(cancel->text(), " Cancel ");
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);

  // Text on top, Cancel right-aligned one margin under it, the bar up to one margin before it.
  const QRect t = text->geometry(), b = bar->geometry(), c = cancel->geometry();
  // The numbers follow from a margin of 10 and a width of 410: the text spans 10 to 400, Cancel
  // ends at 400, and the height is text plus button plus three margins.
  EXPECT_EQ(t.topLeft(), QPoint(10, 10));
  EXPECT_EQ(t.width(), 390);
  EXPECT_GE(t.height(), 4 * QFontMetrics(text->font()).height());
  EXPECT_EQ(c.x() + c.width(), 400);
  EXPECT_EQ(c.y(), t.y() + t.height() + 10);
  EXPECT_EQ(b.x(), 10);
  EXPECT_EQ(b.x() + b.width(), c.x() - 10);
  EXPECT_GT(b.y(), c.y());
  EXPECT_LT(b.y() + b.height(), c.y() + c.height());
  EXPECT_EQ(wnd->size(), QSize(410, t.height() + c.height() + 30));
}

TEST_F(ProgressWnd, CaptionShowsTheRoundedPercentageWhenItChanges) {
  struct Case {
    const char* name;
    int low, high;
    std::vector<const char*> captionsAfterEachStep;
  };
  // One third is 33.3 percent and two thirds 66.7, shown as 33 and 67. In 0 to 300 one step is
  // 0.33 percent and rounds to 0, two are 0.67 and give 1. From -4 to 4, position 0 is 4 of 8, so
  // 50 percent, and position 1 is 5 of 8, 62.5, which rounds up to 63.
  const Case cases[] = {
      {"ThirdsRoundToNearest", 0, 3, {"T [33%]", "T [67%]", "T [100%]"}},
      {"UnderHalfAPercentKeepsTheTitle", 0, 300, {"T", "T [1%]"}},
      {"OffsetRangeCountsFromItsLowEnd", -4, 4, {"T [50%]", "T [63%]"}},
      {"EmptyRangeStaysAtZero", 0, 0, {"T", "T"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CProgressWnd progress(&owner, "T", false);
    progress.SetRange(c.low, c.high, 1);
    // The position starts at 0, already the middle of -4 to 4. From -1 the first step arrives at 0
    // and the caption can be checked there.
    if (c.low < 0) progress.SetPos(-1);
    for (const char* caption : c.captionsAfterEachStep) {
      progress.StepIt();
      EXPECT_EQ(Caption(progress), caption);
    }
  }
}

TEST_F(ProgressWnd, EmptyRangeShowsZeroPercentForEveryPosition) {
  CProgressWnd progress(&owner, "T", false);
  progress.SetPos(50);
  EXPECT_EQ(Caption(progress), "T [50%]");
  progress.SetRange(7, 7, 1);
  progress.SetPos(9);
  // A range without width has nothing to divide by and counts as 0 percent. The caption reads
  // [0%], not the bare title, because the percentage has changed from 50.
  EXPECT_EQ(Caption(progress), "T [0%]");
  progress.SetPos(1000);
  EXPECT_EQ(Caption(progress), "T [0%]");
}

TEST_F(ProgressWnd, SetRangeKeepsThePositionAndThePercentage) {
  CProgressWnd progress(&owner, "T", false);
  // SetPos and StepIt return the position held before the call, here the initial 0.
  EXPECT_EQ(progress.SetPos(40), 0);
  progress.SetRange(0, 200, 10);
  // 40 of 200 would be 20 percent, but a new range does not recompute the caption. The next move
  // does: one step of 10 leads to 50, which is 25 percent of 200. The bar holds the position
  // itself, not the percentage.
  EXPECT_EQ(Caption(progress), "T [40%]");
  EXPECT_EQ(Child<QProgressBar>(progress, "12")->value(), 40);
  EXPECT_EQ(progress.StepIt(), 40);
  EXPECT_EQ(Caption(progress), "T [25%]");
  EXPECT_EQ(Child<QProgressBar>(progress, "12")->value(), 50);
}

TEST_F(ProgressWnd, SetPosShowsAHiddenWindowAgain) {
  CProgressWnd progress(&owner, "T", false);
  progress.Hide();
  EXPECT_TRUE(progress.window()->isHidden());
  progress.SetPos(5);
  EXPECT_TRUE(progress.window()->isVisible());
}

TEST_F(ProgressWnd, StatusTextIsCutTo511Bytes) {
  CProgressWnd progress(&owner, "T", false);
  progress.SetStatusText("Erasing...");
  EXPECT_EQ(Child<QLabel>(progress, "11")->text(), "Erasing...");
  progress.SetStatusText(std::string(600, 'a'));
  EXPECT_EQ(Child<QLabel>(progress, "11")->text(), QString(511, 'a'));
  // A two-byte character across the limit goes as a whole.
  progress.SetStatusText(std::string(510, 'a') + "\xC3\xA9");
  // 510 letters and a two-byte character make 512 bytes. A cut at 511 would leave half a
  // character, so the text ends at 510.
  EXPECT_EQ(Child<QLabel>(progress, "11")->text(), QString(510, 'a'));
}

TEST_F(ProgressWnd, CancelWithoutModalModeOnlyHides) {
  CProgressWnd progress(&owner, "T", false);
  progress.SetPos(20);
  QTest::mouseClick(Child<QPushButton>(progress, "10"), Qt::LeftButton);
  EXPECT_TRUE(progress.IsCancelled());
  ASSERT_NE(progress.window(), nullptr);
  EXPECT_TRUE(progress.window()->isHidden());
  // Progress goes on after the cancel: SetPos returns the earlier 20 and shows the window again.
  // The cancel flag stays set, so a caller that checks later still learns of the click.
  EXPECT_EQ(progress.SetPos(30), 20);
  EXPECT_TRUE(progress.window()->isVisible());
  EXPECT_TRUE(progress.IsCancelled());
}

TEST_F(ProgressWnd, CancelClickedWhileModalEndsTheWindowUntilDestruction) {
  ui::QtProgressWindowFactory factory(&owner, [this] { return Parts(); });
  // Going through the factory shows that it hands on the parts from the callback; without them
  // MakeModal would have nothing to disable.
  std::unique_ptr<ui::ProgressWindow> created = factory.Create("Complete...", false);
  auto& progress = dynamic_cast<CProgressWnd&>(*created);
  progress.MakeModal("Progress", false);
  EXPECT_FALSE(owner.centralWidget()->isEnabled());
  EXPECT_FALSE(owner.menuBar()->isEnabled());
  QPushButton* cancel = Child<QPushButton>(progress, "10");
  EXPECT_TRUE(cancel->isEnabled());
  progress.SetPos(30);

  // Queued now and run inside PumpMessages, as a click during a long job would be.
  QTimer::singleShot(0, cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
  progress.PumpMessages(false);
  EXPECT_TRUE(progress.IsCancelled());
  // The window is gone, so later calls must do without it. The position freezes: SetPos(80) stores
  // nothing, and StepIt still returns 30.
  EXPECT_EQ(progress.window(), nullptr);
  EXPECT_EQ(progress.SetPos(80), 30);
  EXPECT_EQ(progress.StepIt(), 30);
  progress.PumpMessages(true);
  EXPECT_TRUE(progress.IsCancelled());
  // Cancelling does not hand the owner back; its parts stay disabled until the popup object is
  // destroyed.
  EXPECT_FALSE(owner.centralWidget()->isEnabled());
  EXPECT_FALSE(owner.menuBar()->isEnabled());

  created.reset();
  EXPECT_TRUE(owner.centralWidget()->isEnabled());
  EXPECT_TRUE(owner.menuBar()->isEnabled());
}

// The popup stays above its own window only: a dialog of the owner, never on top of other
// programs or of another window's boxes; modal to the owner once made modal (Update Firmware
// Only leaves the window usable), and shown all the while.
TEST_F(ProgressWnd, StaysAboveItsOwnWindowOnly) {
  CProgressWnd progress(&owner, "T", false, Parts());
  QWidget* wnd = progress.window();
  EXPECT_EQ(wnd->windowType(), Qt::Dialog);
  EXPECT_EQ(wnd->parentWidget(), &owner);
  EXPECT_FALSE(wnd->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(wnd->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // Qt applies a new modality to a visible window once it is hidden and shown again, so visibility
  // and flags are checked afresh afterwards.
  progress.MakeModal("Progress", false);
  EXPECT_EQ(wnd->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(wnd->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), wnd);
  EXPECT_FALSE(wnd->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(ProgressWnd, DestructionEnablesOnlyWhatMakeModalDisabled) {
  // Disabled before the popup exists: MakeModal has to remember what it changed itself, or the
  // destructor would wrongly switch this menu bar on.
  owner.menuBar()->setEnabled(false);
  {
    CProgressWnd progress(&owner, "T", false, Parts());
    progress.MakeModal("Progress", false);
    EXPECT_FALSE(owner.centralWidget()->isEnabled());
  }
  EXPECT_TRUE(owner.centralWidget()->isEnabled());
  EXPECT_FALSE(owner.menuBar()->isEnabled());
}

TEST_F(ProgressWnd, EscapeCancelsOnlyWhilePumpingWithTheFlag) {
  struct Case {
    const char* name;
    bool pumpBefore;  // an earlier pump with the flag, which must not leave Escape armed
    bool pump;
    bool escapeCancels;
    bool cancels;
  };
  const Case cases[] = {
      {"NotPumped", false, false, false, false},
      {"PumpedWithoutTheFlag", false, true, false, false},
      {"PumpedWithTheFlag", false, true, true, true},
      {"AfterAnEarlierPump", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CProgressWnd progress(&owner, "T", false);
    if (c.pumpBefore) progress.PumpMessages(true);
    // postEvent queues the key and takes ownership of the event; the pumping chosen below delivers
    // it.
    QCoreApplication::postEvent(progress.window(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    if (c.pump) {
      progress.PumpMessages(c.escapeCancels);
    } else {
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(progress.IsCancelled(), c.cancels);
    EXPECT_EQ(progress.window()->isHidden(), c.cancels);
  }
}

// Escape is Cancel only for the popup and the main window themselves: an Escape that closes a
// menu or a box of the main window (usable during a firmware update) belongs to them.
TEST_F(ProgressWnd, EscapeCancelsOnlyWhenThePopupOrTheMainWindowReceivesIt) {
  struct Case {
    const char* name;
    bool cancels;
  };
  for (const Case& c :
       {Case{"Popup", true}, Case{"MainWindow", true}, Case{"Menu", false}, Case{"Box", false}}) {
    SCOPED_TRACE(c.name);
    CProgressWnd progress(&owner, "T", false);
    QMenu menu(&owner);
    menu.addAction(QStringLiteral("Item"));
    QMessageBox box(QMessageBox::Information, QStringLiteral("Box"), QStringLiteral("Text"),
                    QMessageBox::Ok, &owner);
    QWidget* receiver = progress.window();
    if (std::string(c.name) == "MainWindow") receiver = owner.centralWidget();
    if (std::string(c.name) == "Menu") {
      // popup() returns at once, unlike exec(), so the pump below delivers Escape while the menu
      // is still open.
      menu.popup(owner.geometry().center());
      receiver = &menu;
    }
    if (std::string(c.name) == "Box") {
      box.show();
      receiver = &box;
    }
    QCoreApplication::postEvent(receiver,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    progress.PumpMessages(true);
    EXPECT_EQ(progress.IsCancelled(), c.cancels);
    if (receiver == &menu) {
      EXPECT_FALSE(menu.isVisible()) << "the menu closed";
    }
    if (receiver == &box) {
      EXPECT_FALSE(box.isVisible()) << "the box closed";
    }
  }
}

TEST_F(ProgressWnd, TitleBarHasNoMinimiseOrMaximise) {
  CProgressWnd progress(&owner, "T", false);
  const Qt::WindowFlags flags = progress.window()->windowFlags();
  // The window type is made of several bits, so it is masked and compared as a whole; a single-bit
  // test would also match other types.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

TEST_F(ProgressWnd, CloseBoxActsAsCancel) {
  for (const bool modal : {false, true}) {
    SCOPED_TRACE(modal ? "modal" : "modeless");
    CProgressWnd progress(&owner, "T", false, Parts());
    if (modal) progress.MakeModal("Progress", false);
    progress.SetPos(20);
    QPointer<QWidget> wnd = progress.window();
    // close() returns false because the close event is refused; the popup takes it as a press on
    // Cancel and hides or destroys itself.
    EXPECT_FALSE(wnd->close()) << "the window decides itself when it goes";
    // Deletions requested with deleteLater wait for an event loop; this carries them out now, so
    // that the QPointer can tell the two modes apart.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(progress.IsCancelled());
    // As after the Cancel button: a modal window is gone, a modeless one only hidden.
    EXPECT_EQ(wnd.isNull(), modal);
    if (!modal) {
      EXPECT_TRUE(wnd->isHidden());
    }
    EXPECT_EQ(progress.SetPos(30), 20);
  }
}

// A box of a running flow belongs to the popup, so that it is above it, never on top of other
// programs; it takes the keyboard and gives it back to the popup when it closes.
TEST_F(ProgressWnd, BoxDuringAFlowIsAboveThePopupAndGivesTheFocusBack) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
  for (const ui::Owner boxOwner : {ui::Owner::MainWindow, ui::Owner::None}) {
    SCOPED_TRACE(boxOwner == ui::Owner::None ? "box without owner" : "box of the window");
    CProgressWnd progress(&owner, "Complete...", false, Parts());
    progress.MakeModal("Progress", false);
    progress.PumpMessages(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(progress.window()));
    ui::QtPrompter prompter(&owner, QStringLiteral("App"));

    QWidget* boxParent = nullptr;
    bool onTop = false, active = false, focused = false;
    // ShowMessage does not return until the box is answered, so the checks run from a timer inside
    // the box's event loop and leave their results in locals. The click at the end lets
    // ShowMessage return.
    QTimer::singleShot(0, &owner, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      boxParent = box->parentWidget();
      onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      // A transient box counts as active with its parent: ask which window has the keyboard.
      active = QTest::qWaitFor([box] { return QApplication::activeWindow() == box; });
      focused = box->isAncestorOf(QApplication::focusWidget());
      box->button(QMessageBox::Ok)->click();
    });
    ui::MessageBox box{"Electronic Signature = 0x14.", "", ui::Icon::Information};
    box.owner = boxOwner;
    prompter.ShowMessage(box);
    EXPECT_EQ(boxParent, progress.window());
    EXPECT_FALSE(onTop);
    EXPECT_TRUE(active);
    EXPECT_TRUE(focused);

    QWidget* popup = progress.window();
    // Activation comes back after the box has closed, not necessarily at once, so the test waits
    // for it.
    EXPECT_TRUE(QTest::qWaitFor([popup] { return QApplication::activeWindow() == popup; }));
    EXPECT_EQ(QApplication::focusWidget(), popup);
    // Cancel works again before the next box.
    QTest::mouseClick(Child<QPushButton>(progress, "10"), Qt::LeftButton);
    EXPECT_TRUE(progress.IsCancelled());
  }
}

TEST_F(ProgressWnd, PositionIsSavedAndRestored) {
  {
    CProgressWnd progress(&owner, "T", false);
    // The place is written when the popup is destroyed at the end of this block.
    progress.window()->move(123, 77);
  }
  QSettings settings;
  EXPECT_EQ(settings.value(QStringLiteral("Settings/X")).toInt(), 123);
  EXPECT_EQ(settings.value(QStringLiteral("Settings/Y")).toInt(), 77);
  CProgressWnd again(&owner, "T", false);
  // move() places the window frame, so the frame's corner is compared; geometry() would leave out
  // the title bar.
  EXPECT_EQ(again.window()->frameGeometry().topLeft(), QPoint(123, 77));
}

TEST_F(ProgressWnd, PositionOffTheScreenOrMissingCentresOnTheOwner) {
  struct Case {
    const char* name;
    std::optional<QPoint> stored;
  };
  // Missing has to stay first: a popup saves its place when destroyed, so from the second round on
  // a position is stored, which the other cases then overwrite. At x = -20 most of the 410-pixel
  // window would still be visible, yet that place is refused too.
  const Case cases[] = {
      {"Missing", std::nullopt},
      {"RightOfTheScreen", QPoint(100000, 40)},
      {"BelowTheScreen", QPoint(40, 100000)},
      {"LeftOfTheScreen", QPoint(-20, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSettings settings;
    if (c.stored) {
      settings.setValue(QStringLiteral("Settings/X"), c.stored->x());
      settings.setValue(QStringLiteral("Settings/Y"), c.stored->y());
    }
    CProgressWnd progress(&owner, "T", false);
    // The centres may differ by 4 pixels in total, since halving odd widths and heights rounds.
    const QPoint offset =
        progress.window()->frameGeometry().center() - owner.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
  }
}

}  // namespace
