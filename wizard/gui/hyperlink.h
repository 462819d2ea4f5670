#pragma once
// CHyperLink: a label drawn and handled as a web link: bold and underlined, blue, purple
// once visited, in the highlight colour while the pointer is over it, with a hand cursor and
// its text as tool tip. It keeps to the size of its text, on the side its alignment names.
// The page that owns it decides what a click opens and calls GotoURL.
#include <QLabel>

#include <functional>
#include <string>

#include "platform/desktop_shell.h"
#include "wizard/flash_job.h"

class CHyperLink : public QLabel {
 public:
  explicit CHyperLink(QWidget* parent);

  // The link's text: its caption and its tool tip.
  void SetURL(const std::string& text);
  const std::string& URL() const { return url_; }
  void SetVisited(bool visited);
  bool Visited() const { return visited_; }
  bool OverControl() const { return overControl_; }
  // What a click does (the owning page's handler).
  void SetOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }

  // Opens a web address in the browser or a file (a product sheet of the package) with its
  // handler; false when the desktop could not.
  static bool GotoURL(platform::DesktopShell& shell, const std::string& address);

  // The colour the text is drawn in now.
  ColorRef TextColour() const;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void PositionWindow();
  void UpdateColour();

  std::string url_;
  bool overControl_ = false;
  bool visited_ = false;
  std::function<void()> onClick_;
};
