/*
 * Runs the wizard's application object on a test's package folder, with a sheet runner that shows
 * the sheet, hands it to the test's check and closes it. The sheet lives only as long as the
 * runner, so check must not keep the reference.
 */
#include "tests/testkit/wizard_window_fakes.h"

#include <QBuffer>

#include "tests/testkit/qt_screenshot.h"
#include "wizard/firmhand_app.h"
#include "wizard/gui/firmhand_dlg.h"
#include "wizard/gui/qt_app_host.h"

void WriteLogo(const tessera::testkit::TempDir& package, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(240, 200, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  package.write("logo.gif", bytes.toStdString());
}

void RunFirmhand(const tessera::testkit::TempDir& package, const std::vector<std::string>& args, FakePeers& fakes,
                 const std::function<void(CFirmhandDlg&)>& check) {
  QtAppHost host(fakes.shell);
  host.SetSheetRunner([&] {
    const QImage* logo = host.GetLogoPicture();
    // Copied before peers() is called, which hands the sheet a pointer to this image, or null when
    // there is none.
    fakes.logo = logo ? *logo : QImage();
    CFirmhandDlg sheet(fakes.peers());
    tessera::testkit::ShowWindow(sheet);
    // An unshown sheet may have no active page yet.
    if (sheet.GetActiveIndex() < 0) sheet.SetActivePage(0);
    check(sheet);
    sheet.close();
  });
  std::vector<const char*> argv{"firmhand"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  theApp.InitInstance(static_cast<int>(argv.size()), argv.data(), host, package.path());
}
