/*
 * Checks QtAppHost against a temporary directory and a recording shell: loading and releasing a
 * logo, running an optional sheet callback, and handing a document's path to the shell.
 */
#include "wizard/gui/qt_app_host.h"

#include "tests/testkit/desktop_fakes.h"
#include "tests/testkit/qt_fixture.h"
#include "tests/testkit/temp_dir.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

class QtHost : public tessera::testkit::QtFixture {
 protected:
  tessera::testkit::TempDir dir;
  RecordingShell shell;
};

TEST_F(QtHost, LogoLoadsFromAnyPictureFileTheLoaderKnows) {
  QImage image(8, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // PNG bytes under a .gif name: the load below succeeds only if the content, not the extension,
  // decides the format.
  dir.write("logo.gif", bytes.toStdString());
  dir.write("broken.gif", "not a picture");

  QtAppHost host(shell);
  EXPECT_EQ(host.GetLogoPicture(), nullptr);
  EXPECT_FALSE(host.LoadLogo(dir.file("missing.gif")));
  EXPECT_FALSE(host.LoadLogo(dir.file("broken.gif")));
  ASSERT_TRUE(host.LoadLogo(dir.file("logo.gif")));
  ASSERT_NE(host.GetLogoPicture(), nullptr);
  EXPECT_EQ(host.GetLogoPicture()->size(), QSize(8, 4));
  host.ReleaseLogo();
  EXPECT_EQ(host.GetLogoPicture(), nullptr);
}

TEST_F(QtHost, SheetRunsWhenTheProgramGaveOne) {
  QtAppHost host(shell);
  // With no runner set yet this call must simply return; only the second call counts, so runs ends
  // at 1.
  host.RunSheet();
  int runs = 0;
  host.SetSheetRunner([&runs] { ++runs; });
  host.RunSheet();
  EXPECT_EQ(runs, 1);
}

TEST_F(QtHost, DocumentsOpenThroughTheDesktop) {
  QtAppHost host(shell);
  host.OpenDocument("/pkg/help.pdf");
  // The path must arrive unchanged and exactly once.
  EXPECT_EQ(shell.files, std::vector<std::string>{"/pkg/help.pdf"});
}

}  // namespace
