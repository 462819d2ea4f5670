#pragma once
// What the window tests of both GUI programs put in place of the desktop and the message
// boxes: they answer as told and keep what was asked. Header only; the tests link the
// programs' platform layer anyway.
#include <deque>
#include <string>
#include <vector>

#include "platform/desktop_shell.h"
#include "platform/message_box.h"

struct RecordingShell : platform::DesktopShell {
  struct Start {
    std::string program;
    std::vector<std::string> args;
  };
  Result OpenUrl(const std::string& url) override {
    urls.push_back(url);
    return openSucceeds && platform::IsWebUrl(url) ? Result::Success()
                                                   : Result::Failure("not opened: " + url);
  }
  Result OpenFile(const std::string& path) override {
    files.push_back(path);
    return openSucceeds ? Result::Success() : Result::Failure("not opened: " + path);
  }
  Result StartDetached(const std::string& program, const std::vector<std::string>& args) override {
    starts.push_back({program, args});
    return Result::Success();
  }
  bool openSucceeds = true;
  std::vector<std::string> urls;
  std::vector<std::string> files;
  std::vector<Start> starts;
};

struct ScriptedBoxes : platform::MessageBoxes {
  platform::BoxAnswer Show(const std::string& text, platform::BoxButtons buttons,
                           platform::BoxIcon) override {
    texts.push_back(text);
    if (buttons == platform::BoxButtons::Ok) return platform::BoxAnswer::Ok;
    if (answers.empty())
      return buttons == platform::BoxButtons::OkCancel ? platform::BoxAnswer::Ok : platform::BoxAnswer::Yes;
    const platform::BoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // For Yes/No and OK/Cancel questions; when none is left, Yes or OK.
  std::deque<platform::BoxAnswer> answers;
  std::vector<std::string> texts;
};
