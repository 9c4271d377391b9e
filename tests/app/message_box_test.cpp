#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/qt/qt_prompter.h"

namespace {

// A short text must not make a box so narrow that the window manager cuts its caption: the
// box leaves room for the caption in a bold title font beside the window icon and close box.
TEST(MessageBoxCaption, ShowsWhole) {
  struct Case {
    const char* name;
    std::string caption;
    QString shown;
  };
  const Case cases[] = {
      {"ApplicationTitle", "", QStringLiteral("Halvon Siren Programmer")},
      {"Warning", "Warning!", QStringLiteral("Warning!")},
      {"LongCaption", "Halvon Siren Programmer - simulated siren, not a real one",
       QStringLiteral("Halvon Siren Programmer - simulated siren, not a real one")},
  };
  QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
  titleFont.setBold(true);
  const QFontMetrics metrics(titleFont);
  QWidget owner;
  ui::QtPrompter prompter(&owner, QStringLiteral("Halvon Siren Programmer"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString title;
    int width = 0;
    QTimer::singleShot(0, &owner, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      width = box->width();
      box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(prompter.ShowMessage({"Done.", c.caption, ui::Icon::Information}), ui::Answer::Ok);
    EXPECT_EQ(title, c.shown);
    EXPECT_GE(width, metrics.horizontalAdvance(c.shown) + 4 * metrics.height());
  }
}

// A question whose safe answer is No has No as its default button: Return must not say Yes.
TEST(MessageBoxDefault, ReturnPressesTheDefaultAnswer) {
  QWidget owner;
  ui::QtPrompter prompter(&owner, QStringLiteral("Halvon Siren Programmer"));
  for (const ui::Answer answer : {ui::Answer::No, ui::Answer::Yes}) {
    ui::MessageBox question{"Write it anyway?", "Warning!", ui::Icon::Exclamation,
                            ui::Buttons::YesNo};
    question.defaultAnswer = answer;
    QTimer::singleShot(0, &owner, [] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(prompter.ShowMessage(question), answer);
  }
}

}  // namespace
